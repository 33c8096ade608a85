/*
 * Gives each signal kind its own C++ type over QFloatParameter. Each kind inherits both
 * constructors through its using-declaration and adds no member, so every behaviour is
 * QFloatParameter's. That includes valueRange: DutyCycle's range is the word-derived one, and any
 * narrowing to 0 … 1 comes only from the factory's signalKind.
 */
#pragma once

#include "params/QFloatParameter.h"

namespace torvex {

// The fixed-point kinds. They share one encoding and differ only in the
// unit, scale, sign and inversion the factory gives them.
class Voltage : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Current : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Capacitance : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Inductance : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class TurnsRatio : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Time : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class PhaseShift : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Gain : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Offset : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class DutyCycle : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Inertia : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Friction : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Torque : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };
class Flux : public QFloatParameter { public: using QFloatParameter::QFloatParameter; };

}  // namespace torvex
