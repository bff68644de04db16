// The quiet NaN of the model's real types, built bit by bit for the machine's
// byte order.
#pragma once

double rtGetNaN();
float rtGetNaNF();
