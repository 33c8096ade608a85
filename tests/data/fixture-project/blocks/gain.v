// Doubles its input.
module gain(
  input [31:0] u,
  output [31:0] y,
  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset
);
  assign y = u <<< 1;
endmodule
