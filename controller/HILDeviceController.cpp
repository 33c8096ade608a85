#include "controller/HILDeviceController.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "log/Error.h"
#include "log/Logger.h"
#include "protocol/RegisterMap.h"

namespace torvex {

namespace {

// Runs `body`, logging what it throws at ERROR: no worker thread dies of an
// exception.
template <class Body>
void logFailures(const char* where, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << where << ": " << e.what() << std::endl;
    } catch (...) {
        log << LogLevel::ERROR << where << ": unknown error" << std::endl;
    }
}

}  // namespace

HILDeviceController::HILDeviceController(std::unique_ptr<BootableDuplexStreamDevice> device,
                                         std::unique_ptr<Bootloader> bootloader, const std::string& serialNumber)
    : device_(std::move(device)),
      translator_(std::make_unique<Translator>()),
      bootloader_(std::move(bootloader)),
      serialNumber_(serialNumber) {
    parser_ = std::make_unique<StreamParser>();
    streamController_ = std::make_unique<StreamController>(*device_, StreamController::kInputFifoCapacity,
                                                           realSteadyClock(), kLongestReadWait);
    // Read requests expire on the writer's own steady clock: the simulation
    // time stands still while stopped or paused.
    registerWriter_ = std::make_unique<RegisterWriter>(*streamController_, this, nullptr);
    signalReader_ = std::make_unique<SignalReader>(translator_.get(), &parser_->getNotificationSpinlock());
    registerAccess_ = std::make_unique<RegisterAccess>(*translator_, *registerWriter_);
    readListConfigurator_ = std::make_unique<ReadListConfigurator>(*registerAccess_, *parser_);

    signalReader_->setTimeBase(this);
    signalReader_->addSingleSignalListener(this);
    signalReader_->addMultiSignalListener(this);
    // The writer clears its pending request before the reader hands the value
    // to a synchronous reader, so writeOperationsCompleted() holds as soon as
    // readSignalSync() returns.
    parser_->addSingleRegisterReadListener(registerWriter_.get());
    parser_->addSingleRegisterReadListener(signalReader_.get());
    parser_->addMultiRegisterReadListener(signalReader_.get());

    runState_ = RunState::Stopped;
    running_ = true;
    writeThread_ = std::make_unique<std::thread>([this] { writeThreadTask(); });
    readThread_ = std::make_unique<std::thread>([this] { readThreadTask(); });
    parseThread_ = std::make_unique<std::thread>([this] { parseThreadTask(); });
}

HILDeviceController::~HILDeviceController() { close(); }

void HILDeviceController::close() { std::call_once(closeOnce_, [this] { shutDown(); }); }

void HILDeviceController::shutDown() {
    running_ = false;
    requests_.close();
    syncRead_.close();
    {
        std::lock_guard<std::mutex> guard(bootedMutex_);
    }
    bootedCondition_.notify_all();
    streamController_->wakeReader();
    streamController_->stopWaiting();
    bytesArrived_.notify();

    writeThread_->join();
    readThread_->join();
    parseThread_->join();
}

// ---- request queue ----

void HILDeviceController::addRequest(std::function<void()> task, const std::string& name) {
    requests_.add(std::move(task), name);
}

void HILDeviceController::runSyncRequest(std::function<void()> task, const std::string& name) {
    requests_.runSync(std::move(task), name);
}

// ---- worker threads ----

void HILDeviceController::writeThreadTask() {
    while (running_) {
        bool worked = true;
        logFailures("Write thread", [&] { worked = writePass(); });
        if (worked || !running_) continue;
        // Queued bytes the device did not take are offered again soon.
        const bool bytesWaiting = booted_ && streamController_->pendingWriteBytes() > 0;
        requests_.waitForWork(bytesWaiting ? std::chrono::microseconds(1000) : kIdleWait);
    }
}

bool HILDeviceController::writePass() {
    std::lock_guard<std::mutex> writePath(writePathMutex_);
    bool worked = requests_.runPending();

    if (!booted_) {
        bootloader_->periodicTask();
        if (bootloader_->bootFinished()) {
            setBooted(true);
            return true;
        }
        return worked || bootloader_->transferring();
    }
    registerWriter_->expireReadRequests();
    if (streamController_->writeTask() > 0) {
        // An answer or a new stream may follow.
        streamController_->wakeReader();
        worked = true;
    }
    return worked;
}

void HILDeviceController::readThreadTask() {
    while (running_) {
        logFailures("Read thread", [&] {
            if (!booted_) {
                waitUntilBooted();
            } else if (streamController_->readTask(lineQuiet() ? StreamController::Line::Quiet
                                                               : StreamController::Line::MayCarryTraffic) > 0) {
                // An awaited answer is decoded at once rather than after a
                // wake-up of the parse thread.
                if (!syncRead_.awaiting() || !decodeHere()) bytesArrived_.notify();
            }
        });
    }
}

void HILDeviceController::parseThreadTask() {
    while (running_) {
        logFailures("Parse thread", [&] {
            if (!booted_) {
                waitUntilBooted();
            } else {
                size_t parsed = 0;
                {
                    std::lock_guard<std::mutex> parsing(parsePathMutex_);
                    deliverHeldSamples();
                    parsed = parseReceived();
                }
                if (parsed == 0) bytesArrived_.waitFor(kParseIdleWait);
            }
        });
    }
}

size_t HILDeviceController::parseReceived() {
    const size_t taken = parser_->readFifo(streamController_->inputFifo());
    if (taken > 0) parser_->parse();
    return taken;
}

bool HILDeviceController::decodeHere() {
    std::unique_lock<std::mutex> parsing(parsePathMutex_, std::try_to_lock);
    if (!parsing.owns_lock()) return false;
    // Stream samples decoded here go to their listeners from the parse
    // thread, after those it holds.
    holdSamples_ = true;
    logFailures("Decoding", [&] {
        while (parseReceived() > 0) {
        }
    });
    holdSamples_ = false;
    if (!heldSamples_.empty()) bytesArrived_.notify();
    return true;
}

// A running board may start sending at any time, a paused one may still send
// its last frames; a stopped one sends nothing it was not asked for.
bool HILDeviceController::lineQuiet() const {
    return runState_ == RunState::Stopped && !registerWriter_->readRequestsPending();
}

void HILDeviceController::waitUntilBooted() {
    std::unique_lock<std::mutex> lock(bootedMutex_);
    bootedCondition_.wait_for(lock, kIdleWait, [&] { return booted_ || !running_; });
}

void HILDeviceController::setBooted(bool booted) {
    {
        std::lock_guard<std::mutex> guard(bootedMutex_);
        booted_ = booted;
    }
    bootedCondition_.notify_all();
}

// ---- board operations ----

void HILDeviceController::loadProgram(const std::string& binaryPath, const ProjectInterface& interface) {
    runSyncRequest([&] { loadProgramBody(binaryPath, interface); }, "torvexpy: load project");
}

void HILDeviceController::loadProgramBody(const std::string& binaryPath, const ProjectInterface& interface) {
    // A board that is gone keeps the design it had; nothing changes here.
    streamController_->requireLink();
    bootloader_->setBinaryUrl(binaryPath);
    bootloader_->readImage();
    Translator replacement = Translator::fromSignals(interface.signals);

    setBooted(false);
    runState_ = RunState::Stopped;
    timer_.stop();
    signalReader_->replaceTranslation(replacement);
    // Frames still in flight from the previous design are not decoded with
    // the new tables; start() arms the parser again.
    parser_->safeConfigureMultiRegisterParser({}, registers::kNoReadList);
    streamController_->discardPendingWrites();
    bootloader_->start();
}

void HILDeviceController::start() {
    runSyncRequest([this] { startBody(); }, "torvexpy: start");
}

// The list is programmed again before the stream starts: a stop left the
// parser accepting no list, and a design loaded since may place the signals
// elsewhere. A fresh list id keeps frames of the previous run, still in
// flight, out of this run's samples.
void HILDeviceController::startBody() {
    if (!booted_) return;
    streamController_->requireLink();
    const bool streams = streamsSignals();
    if (streams) {
        readListConfigurator_->setListId(nextReadListId());
        readListConfigurator_->programReadList();
    }
    timer_.start();
    signalReader_->resetTime();
    if (streams) readListConfigurator_->startReadingList();
    registerAccess_->write(registers::kGlobalControl, registers::kRun);
    runState_ = RunState::Running;
}

void HILDeviceController::stop() {
    runSyncRequest([this] { stopBody(); }, "torvexpy: stop");
}

void HILDeviceController::stopBody() {
    if (!booted_) return;
    streamController_->requireLink();
    timer_.stop();
    registerAccess_->write(registers::kGlobalControl, registers::kReset);
    registerAccess_->write(registers::kGlobalControl, registers::kHalt);
    readListConfigurator_->stopReadingList();
    runState_ = RunState::Stopped;
}

void HILDeviceController::pause() {
    runSyncRequest([this] { pauseOrResumeBody(false); }, "torvexpy: pause");
}

void HILDeviceController::resume() {
    runSyncRequest([this] { pauseOrResumeBody(true); }, "torvexpy: resume");
}

// Resume neither restarts a stopped timer nor the read-back stream.
void HILDeviceController::pauseOrResumeBody(bool resume) {
    if (!booted_) return;
    // A board that is gone keeps the run state and the time it had.
    streamController_->requireLink();
    if (resume) {
        timer_.resume();
    } else {
        timer_.pause();
    }
    registerAccess_->write(registers::kGlobalControl, resume ? registers::kRun : registers::kHalt);
    runState_ = resume ? RunState::Running : RunState::Paused;
}

void HILDeviceController::setExecutionIndex(unsigned long long index) {
    runSyncRequest(
        [this, index] { registerAccess_->write(registers::kTimingControl, registers::timingControlValue(index)); },
        "torvexpy: set execution index");
}

void HILDeviceController::writeSignal(const std::string& name, double value) {
    runSyncRequest(
        [&] {
            ConfigParameter* parameter = translator_->parameter(name);
            if (!parameter) return;
            // The parameter keeps the value the board has; a refused value
            // sends nothing.
            streamController_->requireLink();
            if (!parameter->set(value)) {
                throw Error(Status::InvalidArgument, "value refused by signal " + name + ": " + std::to_string(value));
            }
            for (const Register& reg : parameter->generateRegisters()) registerWriter_->writeRegister(reg);
        },
        "torvexpy: write signal");
}

void HILDeviceController::writeRawSignal(const std::string& name, uint32_t value) {
    runSyncRequest([&] { registerWriter_->writeRegister({translator_->addressOf(name), value}); },
                   "torvexpy: write raw signal");
}

void HILDeviceController::setReadList(ReadListConfiguration config) {
    runSyncRequest([&] { setReadListBody(std::move(config)); }, "torvexpy: set read list");
}

void HILDeviceController::setReadListBody(ReadListConfiguration config) {
    if (config.samplingIndex > registers::kMaxSamplingIndex) {
        throw Error(Status::InvalidArgument, "sampling index must be 0..15");
    }
    const uint8_t listId = nextReadListId();
    readListConfigurator_->stopReadingList();

    const size_t held = registers::kReadBackSlots - (config.timed ? 1 : 0);
    if (config.names.size() > held) {
        log << LogLevel::WARNING << "setReadList: " << config.names.size() << " signals requested, device holds "
            << held << "; dropping the rest" << std::endl;
        config.names.resize(held);
    }
    readListHasSignals_ = !config.names.empty();
    signalReader_->setTimed(config.timed);
    if (config.timed) config.names.emplace_back(registers::kBoardTime);

    readListConfigurator_->setList(std::move(config.names), config.samplingIndex, listId);
    readListConfigurator_->programReadList();
    if (booted_ && runState_ == RunState::Running && streamsSignals()) readListConfigurator_->startReadingList();
}

uint8_t HILDeviceController::nextReadListId() {
    readListId_ = static_cast<uint8_t>((readListId_ + 1) % registers::kReadListIds);
    return readListId_;
}

// A list without signals is not streamed: its frames would carry nothing the
// caller asked for.
bool HILDeviceController::streamsSignals() const { return readListHasSignals_; }

void HILDeviceController::addMultiSignalListener(MultiSignalReadListener* listener) {
    std::lock_guard<Spinlock> guard(listenerLock_);
    auto listeners = std::make_shared<Listeners>(*multiSignalListeners_);
    listeners->push_back(listener);
    multiSignalListeners_ = std::move(listeners);
}

bool HILDeviceController::readSignalSync(const std::string& name, double timeoutSeconds, double& value) {
    if (std::isnan(timeoutSeconds) || timeoutSeconds < 0) {
        throw Error(Status::InvalidArgument, "timeout must be a number of seconds \xE2\x89\xA5 0");
    }
    const auto timeout = std::chrono::milliseconds(
        static_cast<int64_t>(std::trunc(std::min(timeoutSeconds, kMaxSyncReadTimeout) * 1000.0)));

    streamController_->requireLink();

    std::lock_guard<std::mutex> oneAtATime(syncReadMutex_);
    const std::shared_ptr<SyncReadHandoff::Answer> answer = syncRead_.await(name);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<double> answered;
    try {
        sendReadRequest(name, *answer, deadline);
        answered = answer->waitUntil(deadline);
    } catch (...) {
        syncRead_.stopAwaiting(answer);
        throw;
    }
    syncRead_.stopAwaiting(answer);
    if (answered) {
        value = *answered;
        return true;
    }
    if (!running_) throw boardClosedError();
    // No answer because the board is gone: say so rather than "no answer".
    streamController_->requireLink();
    return false;
}

// The request goes to the board from the caller's thread when no operation
// is queued or running and a design is booted: it then overtakes nothing,
// and the hand-off to the write thread and back is saved. Otherwise it is
// queued behind what came first, as every operation is.
void HILDeviceController::sendReadRequest(const std::string& name, SyncReadHandoff::Answer& answer,
                                          std::chrono::steady_clock::time_point deadline) {
    // A task on the write thread owns the write path already.
    if (onWriteThread()) {
        sendReadRequestNow(name);
        return;
    }
    {
        // Never waits for the write thread: a busy one sends it in turn. (A
        // request task that reads would otherwise hold the write path while
        // waiting for this caller's turn.)
        std::unique_lock<std::mutex> writePath(writePathMutex_, std::try_to_lock);
        if (writePath.owns_lock() && booted_ && requests_.idle()) {
            triggerReadRequest(name);
            const bool sent = flushWrites();
            if (sent && collectAnswer(answer, std::min(deadline, std::chrono::steady_clock::now() + kCollectWindow))) {
                return;
            }
            // From here the read thread looks for the answer.
            wakeForAnswer(true);
            return;
        }
    }
    addRequest([this, name] { triggerReadRequest(name); }, "sync read");
}

bool HILDeviceController::collectAnswer(SyncReadHandoff::Answer& answer, std::chrono::steady_clock::time_point until) {
    while (!answer.ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        const std::optional<size_t> moved = streamController_->tryReadNow();
        if (!moved) return false;
        if (*moved == 0) continue;
        if (!decodeHere()) {
            bytesArrived_.notify();
            return false;
        }
    }
    return true;
}

void HILDeviceController::sendReadRequestNow(const std::string& name) {
    triggerReadRequest(name);
    if (booted_) wakeForAnswer(flushWrites());
}

void HILDeviceController::wakeForAnswer(bool wakeReader) {
    if (wakeReader) streamController_->wakeReader();
    // What the device did not take yet goes out with the write thread's next pass.
    if (streamController_->pendingWriteBytes() > 0) requests_.wakeWorker();
}

void HILDeviceController::triggerReadRequest(const std::string& name) {
    // Lost meanwhile: the waiter learns it when its time is up.
    if (!streamController_->linkLost()) registerWriter_->triggerRegisterRead({translator_->addressOf(name), 0});
}

bool HILDeviceController::flushWrites() {
    bool sent = false;
    while (streamController_->writeTask() > 0) sent = true;
    return sent;
}

// ---- queries ----

HILDeviceController::StateReport HILDeviceController::getState() const {
    StateReport status;
    if (booted_) {
        switch (runState_.load()) {
            case RunState::Running: status.state = SessionState::Running; break;
            case RunState::Paused: status.state = SessionState::Paused; break;
            default: status.state = SessionState::Stopped; break;
        }
    } else {
        status.state = bootloader_->started() ? SessionState::Booting : SessionState::Idle;
    }
    status.bootProgress = bootloader_->getProgress();
    status.elapsed = timer_.getTimeElapsed();
    return status;
}

bool HILDeviceController::writeOperationsCompleted() const { return !registerWriter_->readRequestsPending(); }

double HILDeviceController::getTimeElapsed() const { return timer_.getTimeElapsed(); }

// ---- listener slots ----

void HILDeviceController::signalRead(TimedSignalSample sample) { syncRead_.offer(sample.name, sample.value); }

void HILDeviceController::multiSignalRead(const TimedMultiSignalSample& sample) {
    if (holdSamples_) {
        heldSamples_.push_back(sample);
    } else {
        deliverSample(sample);
    }
}

void HILDeviceController::deliverHeldSamples() {
    for (const TimedMultiSignalSample& sample : heldSamples_) deliverSample(sample);
    heldSamples_.clear();
}

void HILDeviceController::deliverSample(const TimedMultiSignalSample& sample) {
    std::shared_ptr<const Listeners> listeners;
    {
        std::lock_guard<Spinlock> guard(listenerLock_);
        listeners = multiSignalListeners_;
    }
    for (MultiSignalReadListener* listener : *listeners) listener->multiSignalRead(sample);
}

void HILDeviceController::comError(ComError error) {
    switch (error) {
        case ComError::WARNING: log << LogLevel::WARNING << "Com WARNING" << std::endl; break;
        case ComError::ERROR: log << LogLevel::ERROR << "Com ERROR" << std::endl; break;
        // An unanswered read request has no line of its own.
        case ComError::READ_NOT_ANSWERED:
        default: log << LogLevel::ERROR << "Unknown com error" << std::endl; break;
    }
}

}  // namespace torvex
