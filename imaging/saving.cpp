#include "imaging/c32bppDIB.h"

namespace tarvix {

bool c32bppDIB::SaveToStream(std::vector<uint8_t>&) const { return false; }
bool c32bppDIB::SaveToStream_PNG(std::vector<uint8_t>&) const { return false; }
bool c32bppDIB::GetDroppedFileNames(DroppedFiles&) const { return false; }
int32_t c32bppDIB::GetPastedFileNames(std::vector<std::string>&) const { return 0; }

}  // namespace tarvix
