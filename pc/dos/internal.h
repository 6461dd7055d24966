// Pieces shared by the files of the DOS layer, not offered to the kit.
#pragma once

namespace dos::internal {

// DOS error number of a failed open or create.
int OpenError(int err);

void ResetFiles();
void ResetMemory();
void ResetEnvironment();
void ResetExit();

}  // namespace dos::internal
