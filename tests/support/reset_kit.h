// Shared by the kit's tests and the fuzz harnesses (which have no test
// framework): the whole machine and kit back at their start state.
#pragma once

// Puts every module of the machine and the kit back at its start state.
void ResetKit();
