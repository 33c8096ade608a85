/*
 * Output voltage regulator of the buck converter: a PI controller that turns
 * the measured output voltage into the modulator's duty cycle.
 */
typedef enum { VOUT_MEAS } AnalogInputs;
typedef enum { DUTY } AnalogOutputs;

#define VOUT_REF 12.0f
#define KP 0.02f
#define KI 40.0f
#define DUTY_MAX 0.9f

static float integral;

/* Called once per model step of `dt` seconds. */
void step(const float inputs[], float outputs[], float dt)
{
    float error = VOUT_REF - inputs[VOUT_MEAS];
    integral += KI * error * dt;
    if (integral < 0.0f) integral = 0.0f;
    if (integral > DUTY_MAX) integral = DUTY_MAX;

    float duty = KP * error + integral;
    if (duty < 0.0f) duty = 0.0f;
    if (duty > DUTY_MAX) duty = DUTY_MAX;
    outputs[DUTY] = duty;
}
