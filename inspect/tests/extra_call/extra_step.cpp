// A routine that main has no business calling, in a unit of its own so that
// the call stays a call.
extern "C" void extra_step()
{
    asm volatile("");
}
