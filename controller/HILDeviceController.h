#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/RequestQueue.h"
#include "controller/SignalReader.h"
#include "controller/SignalSamples.h"
#include "controller/SyncReadHandoff.h"
#include "controller/Translator.h"
#include "device/Bootloader.h"
#include "device/DeviceInterfaces.h"
#include "device/Spinlock.h"
#include "device/StopTimer.h"
#include "device/StreamController.h"
#include "device/TimeBaseProvider.h"
#include "torvexpy.h"
#include "device/WakeEvent.h"
#include "project/ProjectInterface.h"
#include "protocol/ReadListConfigurator.h"
#include "protocol/RegisterAccess.h"
#include "protocol/RegisterWriter.h"
#include "protocol/StreamParser.h"

namespace torvex {

// The engine behind one open board. It owns the bridge device, the bootloader
// and the register protocol objects, and runs three threads:
// - the write thread runs queued requests in order; while no design is booted
//   it feeds the bootloader one chunk per pass, afterwards it expires
//   unanswered read requests and hands queued register messages to the device;
// - the read thread moves what the bridge received into the input FIFO;
// - the parse thread decodes the FIFO's frames and delivers samples.
// Every board operation runs on the write thread, so operations reach the
// board in the order they were requested; the one exception, a synchronous
// read's request sent by its caller while the write thread has nothing to do,
// overtakes nothing. Idle threads sleep: a request wakes the write thread at
// once, a message sent wakes the read thread, received bytes wake the parse
// thread. While the board is stopped the read thread sleeps on the host
// rather than in the driver. A synchronous read's caller collects its answer
// itself (reads and decodes) when the read and parse threads are not at
// work, instead of waking them: on an idle machine each wake-up of a
// sleeping thread costs more than the whole read; otherwise the read thread
// decodes the answer it brings. Stream samples decoded off the parse thread
// still reach their listeners from the parse thread, in order.
//
// Callers use the synchronous operations below (each one request, the caller
// waits until it has run; an exception inside is rethrown to the caller) or
// queue their own tasks with addRequest/runSyncRequest. None of them may be
// called from a sample listener (the parse thread).
//
// Once the board is gone (the device's link is lost) every operation that
// would send it something throws std::runtime_error("board disconnected")
// and queues nothing; what was still queued for it is dropped.
class HILDeviceController : public SingleSignalReadListener,
                            public MultiSignalReadListener,
                            public TimeBaseProvider,
                            public DeviceComErrorListener {
public:
    using Request = RequestQueue::Request;

    struct ReadListConfiguration {
        std::vector<std::string> names;  // in the order the values are wanted
        uint16_t samplingIndex = 0;      // 0..15: one frame every 2^s board steps
        bool timed = true;               // samples carry the board's time
    };

    enum class RunState : int32_t { Stopped = 0, Running = 1, Paused = 2 };

    // What a session reports about its board.
    enum class SessionState : int {
        Idle = TV_STATE_IDLE,
        Booting = TV_STATE_BOOTING,
        Stopped = TV_STATE_STOPPED,
        Paused = TV_STATE_PAUSED,
        Running = TV_STATE_RUNNING,
    };
    struct StateReport {
        SessionState state = SessionState::Idle;
        double bootProgress = 0.0;  // fraction of the image sent
        double elapsed = 0.0;       // simulation seconds
    };

    // How long a synchronous read's caller polls for its answer itself before
    // it leaves that to the read and parse threads (a board answers within
    // microseconds; one that does not is not held up for).
    static constexpr std::chrono::microseconds kCollectWindow{500};
    // Longer synchronous-read time-outs are cut to this.
    static constexpr double kMaxSyncReadTimeout = 86400.0;
    // How long an idle worker sleeps before it looks again on its own.
    static constexpr std::chrono::milliseconds kIdleWait{100};
    // The parse thread is woken by every batch of received bytes and on
    // shutdown; looking on its own is only a safety net.
    static constexpr std::chrono::milliseconds kParseIdleWait{1000};
    // The longest pause of the read thread while the bridge has nothing. Every
    // message sent wakes it at once, so answers and a starting stream are
    // picked up without this delay; it bounds only unprompted traffic.
    static constexpr std::chrono::milliseconds kLongestReadWait{5};

    HILDeviceController(std::unique_ptr<BootableDuplexStreamDevice> device, std::unique_ptr<Bootloader> bootloader,
                        const std::string& serialNumber);
    // Stops and joins the threads (a boot in progress is abandoned), then
    // closes the device. Requests that never ran fail their waiting callers.
    ~HILDeviceController() override;
    // As the destructor, except that the device stays open until then:
    // callers waiting for a request or a synchronous read, and any later
    // operation, fail with std::runtime_error("board closed"). Idempotent.
    void close();
    HILDeviceController(const HILDeviceController&) = delete;
    HILDeviceController& operator=(const HILDeviceController&) = delete;

    // ---- request queue ----
    // Queues a task for the write thread and returns at once. A task that
    // throws is logged at ERROR; the write thread carries on.
    void addRequest(std::function<void()> task, const std::string& name);
    // Queues a task and waits until it has run; its exception is rethrown
    // here. One caller at a time; on the write thread itself it runs at once.
    void runSyncRequest(std::function<void()> task, const std::string& name);

    // ---- board operations (synchronous, one request each) ----
    // Replaces the design: reads the image first (a file that cannot be read,
    // or a board that is gone, throws and changes nothing), then forgets the
    // booted state, the run state and the simulation time, swaps in the
    // translation tables of `interface`, drops register messages still queued
    // for the previous design and starts the boot. Returns once the boot has started; getState() shows progress.
    void loadProgram(const std::string& binaryPath, const ProjectInterface& interface);
    // Run control; without a booted design they do nothing. start() programs
    // the read list again for the loaded design, under a fresh list id so that
    // frames of an earlier run still in flight are not taken for this run's,
    // and streams it when it names signals.
    void start();
    void stop();
    void pause();
    void resume();
    // TIMING_CTRL; indices above 7 write 0. Runs with or without a design.
    void setExecutionIndex(unsigned long long index);
    // Sets the signal's parameter and writes its registers; a name without
    // parameter writes nothing. A value the parameter refuses writes nothing
    // and throws torvex::Error (InvalidArgument).
    void writeSignal(const std::string& name, double value);
    // One register write of `value` at the signal's address (0 when unknown).
    void writeRawSignal(const std::string& name, uint32_t value);
    // Stops the board's stream, takes a new list id, programs the read-back
    // addresses (the board time register last when timed; names beyond what
    // the board holds are dropped with a WARNING) and arms the parser. While
    // running, a list with signals streams at once. Throws torvex::Error
    // (InvalidArgument) for a sampling index above 15.
    void setReadList(ReadListConfiguration config);
    // Decoded read-list samples go to `listener` (in registration order),
    // for as long as the controller lives.
    void addMultiSignalListener(MultiSignalReadListener* listener);

    // Asks the board for one signal and waits for its decoded value at most
    // the time-out, truncated to whole milliseconds; false without an answer.
    // The request overtakes no operation queued before it.
    // Calls are served one at a time. A NaN or negative time-out throws
    // torvex::Error (InvalidArgument); longer than kMaxSyncReadTimeout is cut.
    // A board that is gone throws std::runtime_error("board disconnected").
    bool readSignalSync(const std::string& name, double timeoutSeconds, double& value);

    // ---- queries (any thread, no request) ----
    StateReport getState() const;
    // True when no synchronous read request waits for its answer.
    bool writeOperationsCompleted() const;
    double getTimeElapsed() const override;
    // The board's link is lost: it was unplugged.
    bool boardGone() const { return streamController_->linkLost(); }
    const std::string& serialNumber() const { return serialNumber_; }

    // ---- listener slots (parse thread / write thread) ----
    void signalRead(TimedSignalSample sample) override;
    void multiSignalRead(const TimedMultiSignalSample& sample) override;
    void comError(ComError error) override;

private:
    void writeThreadTask();
    void readThreadTask();
    void parseThreadTask();
    // One write pass; false when it found nothing to do.
    bool writePass();
    // Decodes what the input FIFO holds; the caller holds parsePathMutex_.
    size_t parseReceived();
    // Decodes what the input FIFO holds on a thread other than the parse
    // thread, holding stream samples back for it; false (nothing done) while
    // the parse thread decodes.
    bool decodeHere();
    // Stream samples to the listeners; the caller holds parsePathMutex_.
    void deliverSample(const TimedMultiSignalSample& sample);
    void deliverHeldSamples();
    // The board is stopped and no answer is awaited: nothing comes unprompted.
    bool lineQuiet() const;
    // Read and parse threads: wait until a design is booted or the controller stops.
    void waitUntilBooted();
    void setBooted(bool booted);
    void shutDown();
    bool onWriteThread() const { return requests_.onWorker(); }
    // Sends a synchronous read's request, straight to the board when the
    // write path is free (see readSignalSync); the caller then collects the
    // answer itself for up to kCollectWindow.
    void sendReadRequest(const std::string& name, SyncReadHandoff::Answer& answer,
                         std::chrono::steady_clock::time_point deadline);
    // Reads and decodes on the caller's thread until `answer` is in (true) or
    // `until`; false at once when the read or parse thread is at work: it
    // then delivers the answer.
    bool collectAnswer(SyncReadHandoff::Answer& answer, std::chrono::steady_clock::time_point until);
    // The caller owns the write path.
    void sendReadRequestNow(const std::string& name);
    // After a read request went to the device from a caller: wakes the read
    // thread (when asked) to look for the answer, and the write thread when
    // bytes are still queued.
    void wakeForAnswer(bool wakeReader);
    void triggerReadRequest(const std::string& name);
    // Hands queued register messages to the device until it takes no more;
    // the caller owns the write path. True when any bytes went out.
    bool flushWrites();

    // Request bodies, on the write thread.
    void loadProgramBody(const std::string& binaryPath, const ProjectInterface& interface);
    void startBody();
    void stopBody();
    void pauseOrResumeBody(bool resume);
    void setReadListBody(ReadListConfiguration config);
    uint8_t nextReadListId();
    bool streamsSignals() const;

    std::unique_ptr<BootableDuplexStreamDevice> device_;
    std::unique_ptr<Translator> translator_;
    std::unique_ptr<Bootloader> bootloader_;
    std::string serialNumber_;
    // Replaced whole when a listener is added; the parse thread copies the
    // pointer under listenerLock_ and calls the listeners without it.
    using Listeners = std::vector<MultiSignalReadListener*>;
    std::shared_ptr<const Listeners> multiSignalListeners_ = std::make_shared<const Listeners>();
    std::unique_ptr<StreamParser> parser_;
    std::unique_ptr<StreamController> streamController_;
    std::unique_ptr<RegisterWriter> registerWriter_;
    std::unique_ptr<SignalReader> signalReader_;
    std::unique_ptr<RegisterAccess> registerAccess_;
    std::unique_ptr<ReadListConfigurator> readListConfigurator_;

    std::atomic<bool> running_{false};
    std::once_flag closeOnce_;
    std::atomic<bool> booted_{false};
    StopTimer timer_;
    Spinlock listenerLock_;
    uint8_t readListId_ = 0;
    // The current read list names signals (more than the board time alone).
    bool readListHasSignals_ = false;
    std::atomic<RunState> runState_{RunState::Stopped};

    // Runs every board operation on the write thread.
    RequestQueue requests_;
    // Held while the write thread runs a pass, and by a synchronous read that
    // sends its request itself: one thread at a time hands the device
    // messages, in the order they were requested.
    std::mutex writePathMutex_;
    // Held by whoever decodes the input FIFO: the parse thread, or a
    // synchronous read's caller collecting its answer. Guards the two below.
    std::mutex parsePathMutex_;
    // A caller decodes: stream samples wait in heldSamples_ for the parse thread.
    bool holdSamples_ = false;
    std::vector<TimedMultiSignalSample> heldSamples_;
    // Synchronous read answers from the parse thread; one read at a time.
    SyncReadHandoff syncRead_;
    std::mutex syncReadMutex_;

    // Wakes the read and parse threads when a design is booted or on shutdown.
    std::mutex bootedMutex_;
    std::condition_variable bootedCondition_;
    // Bytes arrived in the input FIFO.
    WakeEvent bytesArrived_;

    std::unique_ptr<std::thread> writeThread_;
    std::unique_ptr<std::thread> readThread_;
    std::unique_ptr<std::thread> parseThread_;
};

}  // namespace torvex
