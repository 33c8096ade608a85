// Pulse-width modulator for the buck converter's switch.
//
// duty    Q16.16 duty cycle, 0 (off) to 1.0 (always on)
// enable  runs the carrier; the gate stays low otherwise
// gate    drives the high-side switch
//
// The last six ports connect the block to the board's clocking; every user
// block ends with them in this order.
module pwm (
  input  wire [31:0] duty,
  input  wire        enable,
  output reg         gate,
  input  wire        clk,
  input  wire        prop,
  input  wire        phy_clk,
  input  wire        phy_update,
  input  wire [31:0] dt,
  input  wire        reset
);
  // Carrier period, in the units of dt.
  localparam [31:0] PERIOD = 32'd50;

  reg [31:0] phase;

  always @(posedge clk) begin
    if (reset) begin
      phase <= 32'd0;
      gate  <= 1'b0;
    end else if (prop) begin
      phase <= (phase + dt >= PERIOD) ? phase + dt - PERIOD : phase + dt;
      gate  <= enable && ((phase << 16) < duty * PERIOD);
    end
  end
endmodule
