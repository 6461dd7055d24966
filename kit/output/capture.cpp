// The capture file's one owner.
#include "kit/output/capture.h"

#include <string>

#include "kit/records/records.h"

dos::TextFile CaptureFile;

namespace {

// Read/write, deny none: the open mode of record files once capture runs.
constexpr uint8_t SharedFileMode = 66;

}  // namespace

void OpenCapture() {
    dos::SetFileMode(SharedFileMode);
    std::string name = BbsConfig.DataDir.str() + "\\VELCAP." + std::to_string(DoorInfo.Node);
    if (dos::FindFile(name))
        dos::CheckIo(dos::AppendText(CaptureFile, name));
    else
        dos::CheckIo(dos::CreateText(CaptureFile, name));
}

void CloseCapture() {
    dos::CheckIo(dos::CloseText(CaptureFile));
}

void CloseCaptureQuietly() {
    dos::CloseText(CaptureFile);
}

void CaptureText(std::string_view text) {
    dos::CheckIo(dos::WriteText(CaptureFile, text));
}

void CaptureLine(std::string_view text) {
    dos::CheckIo(dos::WriteLine(CaptureFile, text));
}

void ResetCapture() {
    if (CaptureFile.handle >= 0) dos::CloseText(CaptureFile);
    CaptureFile = dos::TextFile{};
}
