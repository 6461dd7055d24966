// Moving the BBS's records between their files and memory: CONFIG and
// VELDOOR/SXDOOR in at start-up, NODE out when the door chats or ends.
#include <string>

#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

std::string NodeSuffix() {
    return std::to_string(NodeNumber);
}

// A record file that opened must hold a whole record; anything less ends the
// program with the run-time error report.
void ReadWholeRecord(dos::File& f, void* record) {
    if (int err = dos::ReadRecord(f, record)) {
        dos::Close(f);
        dos::RunError(err);
    }
    dos::CheckIo(dos::Close(f));
}

}  // namespace

int16_t LoadBbsConfig() {
    dos::File f;
    std::string name = dos::GetEnv("VELDAN") + "\\CONFIG." + NodeSuffix();
    if (int err = dos::OpenRecord(f, name, sizeof(BbsConfigRecord))) return int16_t(err);
    ReadWholeRecord(f, &BbsConfig);
    return 0;
}

void LoadDoorInfo() {
    std::string dir = BbsConfig.NodeFileDir.str();
    dos::File f;
    if (dos::OpenRecord(f, dir + "\\VELDOOR." + NodeSuffix(), sizeof(DoorInfoRecord)) == 0)
        ReadWholeRecord(f, &DoorInfo);
    if (!BbsConfig.UseSxdoor) return;
    std::string sxdoor = dir + "\\SXDOOR." + NodeSuffix();
    if (!dos::FindFile(sxdoor)) return;
    if (dos::OpenRecord(f, sxdoor, sizeof(DoorInfoRecord)) != 0) return;
    ReadWholeRecord(f, &DoorInfo);
}

void WriteNodeStatus(uint8_t status, const Str255& activity) {
    NodeStatusRecord node{};
    // Through the texts, not the raw fields: a length byte the BBS stored
    // above a field's capacity must not reach NODE.<node>.
    node.UserName = DoorInfo.UserName.view();
    node.UserLocation = DoorInfo.UserLocation.view();
    node.PassOnLong1 = DoorInfo.PassOnLong1;
    node.ComSpeed = BbsConfig.ComSpeed;
    node.Who1 = DoorInfo.Who1;
    node.Status = status;
    node.Activity = activity.view();
    node.TimeLeft = DoorInfo.TimeLeft;
    node.PassOnLong2 = DoorInfo.PassOnLong2;
    node.ConfNumber = DoorInfo.ConfNumber;
    node.PassOnByte = DoorInfo.PassOnByte;

    // The BBS does without a fresh NODE file, but not without the one it
    // had: the record is replaced whole or not at all, and a failure here
    // changes nothing else.
    std::string name = BbsConfig.NodeFileDir.str() + "\\NODE." + NodeSuffix();
    dos::ReplaceFile(name, &node, sizeof(node));
}
