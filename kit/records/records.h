// The BBS's records as they lie on disk (CONFIG, VELDOOR/SXDOOR, NODE), and
// the kit's own state of the running door. Every record is built from byte
// arrays only, so it has no padding; the offsets below are the layout table.
// Bytes named UnusedNNN (NNN = their offset) belong to the BBS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/records/short_string.h"

// Protocol k (from 1) is ProtocolNames[k - 1]; twenty entries fit before the
// first language directory. Language k (1 to 5) is LanguageTextDirs[k - 1].
constexpr int ProtocolNameCount = 20;
constexpr int LanguageCount = 5;

// CONFIG.<node>: the node's configuration.
struct BbsConfigRecord {
    ShortString<30> BoardName;      // 0
    ShortString<30> SysopName;      // 31
    ShortString<50> BoardLocation;  // 62..112
    ShortString<60> SystemDir;      // 113
    ShortString<255> NodeFileDir;   // 174..600
    uint8_t Unused430[171];
    ShortString<121> ConfInfoDir;  // 601..722
    ShortString<121> DataDir;      // 723..844
    uint8_t UartIrq;               // 845
    ShortString<3> UartVector;     // 846
    ShortString<5> UartBase;       // 850
    uint8_t ComDriver;             // 856: 1 FOSSIL, 2 UART, other none
    uint8_t ComPort;               // 857, from 1
    Le32 ComSpeed;                 // 858: 0 = local node
    uint8_t Parity;                // 862: 'E', 'O', else none
    uint8_t DataBits;              // 863
    uint8_t StopBits;              // 864
    uint8_t Unused865[73];
    ShortString<143> HangupText;      // 938..1081
    ShortString<255> OffHookCommand;  // 1082..1457
    uint8_t Unused1338[194];
    uint8_t RingFlash;  // 1532
    uint8_t RingSound;  // 1533
    uint8_t Unused1534[4];
    uint8_t UseSxdoor;  // 1538
    uint8_t Unused1539[2];
    uint8_t BlankerOn;   // 1541
    LeS16 BlankerDelay;  // 1542, seconds
    uint8_t Unused1544[2];
    uint8_t StatusFore;   // 1546
    uint8_t StatusBack;   // 1547
    uint8_t StatusAlert;  // 1548
    uint8_t Unused1549[4];
    uint8_t MonoScreen;  // 1553
    uint8_t Unused1554[2];
    uint8_t ConfNumByList;  // 1556
    uint8_t Unused1557[756];
    ShortString<65> SysopMacros[20];                   // 2313, 66 bytes each
    uint8_t Unused3633[426];                           // includes the unused entry 0 at 4028
    ShortString<30> ProtocolNames[ProtocolNameCount];  // 4059 = 4028 + 31 * 1
    uint8_t Unused4679[25];
    ShortString<60> LanguageTextDirs[LanguageCount];  // 4704 = 4643 + 61 * 1
    uint8_t Unused5009[308];
    uint8_t Lines25;  // 5317
    uint8_t Lines30;  // 5318
    uint8_t Lines34;  // 5319
    uint8_t Lines43;  // 5320
    uint8_t Lines50;  // 5321
    uint8_t Lines60;  // 5322
    uint8_t Unused5323[7];
    uint8_t RingAlert;  // 5330
    uint8_t Unused5331[4669];
};

static_assert(offsetof(BbsConfigRecord, BoardName) == 0);
static_assert(offsetof(BbsConfigRecord, SysopName) == 31);
static_assert(offsetof(BbsConfigRecord, BoardLocation) == 62);
static_assert(offsetof(BbsConfigRecord, SystemDir) == 113);
static_assert(offsetof(BbsConfigRecord, NodeFileDir) == 174);
static_assert(offsetof(BbsConfigRecord, ConfInfoDir) == 601);
static_assert(offsetof(BbsConfigRecord, DataDir) == 723);
static_assert(offsetof(BbsConfigRecord, UartIrq) == 845);
static_assert(offsetof(BbsConfigRecord, UartVector) == 846);
static_assert(offsetof(BbsConfigRecord, UartBase) == 850);
static_assert(offsetof(BbsConfigRecord, ComDriver) == 856);
static_assert(offsetof(BbsConfigRecord, ComPort) == 857);
static_assert(offsetof(BbsConfigRecord, ComSpeed) == 858);
static_assert(offsetof(BbsConfigRecord, Parity) == 862);
static_assert(offsetof(BbsConfigRecord, DataBits) == 863);
static_assert(offsetof(BbsConfigRecord, StopBits) == 864);
static_assert(offsetof(BbsConfigRecord, HangupText) == 938);
static_assert(offsetof(BbsConfigRecord, OffHookCommand) == 1082);
static_assert(offsetof(BbsConfigRecord, RingFlash) == 1532);
static_assert(offsetof(BbsConfigRecord, RingSound) == 1533);
static_assert(offsetof(BbsConfigRecord, UseSxdoor) == 1538);
static_assert(offsetof(BbsConfigRecord, BlankerOn) == 1541);
static_assert(offsetof(BbsConfigRecord, BlankerDelay) == 1542);
static_assert(offsetof(BbsConfigRecord, StatusFore) == 1546);
static_assert(offsetof(BbsConfigRecord, StatusBack) == 1547);
static_assert(offsetof(BbsConfigRecord, StatusAlert) == 1548);
static_assert(offsetof(BbsConfigRecord, MonoScreen) == 1553);
static_assert(offsetof(BbsConfigRecord, ConfNumByList) == 1556);
static_assert(offsetof(BbsConfigRecord, SysopMacros) == 2313);
static_assert(sizeof(BbsConfigRecord::SysopMacros[0]) == 66);
static_assert(offsetof(BbsConfigRecord, ProtocolNames) == 4028 + 31 * 1);
static_assert(sizeof(BbsConfigRecord::ProtocolNames[0]) == 31);
static_assert(offsetof(BbsConfigRecord, ProtocolNames) + sizeof(BbsConfigRecord::ProtocolNames) <=
              offsetof(BbsConfigRecord, LanguageTextDirs));
static_assert(offsetof(BbsConfigRecord, LanguageTextDirs) == 4643 + 61 * 1);
static_assert(sizeof(BbsConfigRecord::LanguageTextDirs[0]) == 61);
static_assert(offsetof(BbsConfigRecord, Lines25) == 5317);
static_assert(offsetof(BbsConfigRecord, Lines30) == 5318);
static_assert(offsetof(BbsConfigRecord, Lines34) == 5319);
static_assert(offsetof(BbsConfigRecord, Lines43) == 5320);
static_assert(offsetof(BbsConfigRecord, Lines50) == 5321);
static_assert(offsetof(BbsConfigRecord, Lines60) == 5322);
static_assert(offsetof(BbsConfigRecord, RingAlert) == 5330);
static_assert(sizeof(BbsConfigRecord) == 10000);

// VELDOOR.<node> or SXDOOR.<node>: the caller and the call, as the BBS hands
// them to the door.
struct DoorInfoRecord {
    ShortString<30> UserName;      // 0
    ShortString<30> UserLocation;  // 31
    ShortString<30> RealName;      // 62
    ShortString<30> NetName;       // 93
    ShortString<15> UserPassword;  // 124
    ShortString<30> Phone;         // 140
    ShortString<30> Computer;      // 171
    ShortString<3> ConfAccess;     // 202
    Le32 ConfNumber;               // 206
    uint8_t UserLines;             // 210
    uint8_t Unused211[1];
    uint8_t Ratio;      // 212
    uint8_t RatioType;  // 213
    uint8_t Security;   // 214
    Le32 Calls;         // 215
    uint8_t Unused219[8];
    Le32 UploadFiles;     // 227
    Le32 DownloadFiles;   // 231
    LeF64 UploadBytes;    // 235
    LeF64 DownloadBytes;  // 243
    Le32 BytesAvailUsed;  // 251
    Le32 BytesAvailTop;   // 255
    Le32 MessagesLeft;    // 259
    Le32 MessagesRead;    // 263
    Le32 CpsUp;           // 267
    Le32 CpsDown;         // 271
    uint8_t Unused275[48];
    ShortString<44> LastDateOn;  // 323..367
    Le32 TimeLeft;               // 368, seconds
    uint8_t Unused372[12];
    Le32 PassOnLong2;  // 384
    uint8_t Unused388[4];
    Le32 ChatSeconds;  // 392
    Le32 LongestChat;  // 396
    uint8_t Language;  // 400
    uint8_t Protocol;  // 401
    uint8_t Unused402[1];
    uint8_t Hidden;  // 403
    uint8_t Unused404[1];
    ShortString<99> SentBy;  // 405..504
    uint8_t Unused505[1];
    uint8_t FlagFUser;  // 506
    uint8_t Unused507[18];
    uint8_t Who1;  // 525
    uint8_t Unused526[149];
    ShortString<8> LogonTime;   // 675, hh:mm:ss
    ShortString<6> OnlineBaud;  // 684..690
    ShortString<41> BaudText;   // 691..732
    uint8_t Unused733[4];
    uint8_t HasChatted;  // 737
    uint8_t Unused738[2];
    uint8_t CarrierLost;  // 740
    uint8_t Unused741[13];
    uint8_t FlagS;         // 754
    uint8_t FlagC;         // 755
    uint8_t StatusLineOn;  // 756
    uint8_t CaptureOn;     // 757
    uint8_t FlagF;         // 758
    uint8_t Unused759[1];
    uint8_t ChatRequest;       // 760
    ShortString<3> Emulation;  // 761: "ANS" or "ASC"
    uint8_t LocalMode;         // 765
    uint8_t Unused766[348];
    Le32 PassOnLong1;    // 1114
    uint8_t Node;        // 1118
    uint8_t PassOnByte;  // 1119
    uint8_t Unused1120[333];
};

static_assert(offsetof(DoorInfoRecord, UserName) == 0);
static_assert(offsetof(DoorInfoRecord, UserLocation) == 31);
static_assert(offsetof(DoorInfoRecord, RealName) == 62);
static_assert(offsetof(DoorInfoRecord, NetName) == 93);
static_assert(offsetof(DoorInfoRecord, UserPassword) == 124);
static_assert(offsetof(DoorInfoRecord, Phone) == 140);
static_assert(offsetof(DoorInfoRecord, Computer) == 171);
static_assert(offsetof(DoorInfoRecord, ConfAccess) == 202);
static_assert(offsetof(DoorInfoRecord, ConfNumber) == 206);
static_assert(offsetof(DoorInfoRecord, UserLines) == 210);
static_assert(offsetof(DoorInfoRecord, Ratio) == 212);
static_assert(offsetof(DoorInfoRecord, RatioType) == 213);
static_assert(offsetof(DoorInfoRecord, Security) == 214);
static_assert(offsetof(DoorInfoRecord, Calls) == 215);
static_assert(offsetof(DoorInfoRecord, UploadFiles) == 227);
static_assert(offsetof(DoorInfoRecord, DownloadFiles) == 231);
static_assert(offsetof(DoorInfoRecord, UploadBytes) == 235);
static_assert(offsetof(DoorInfoRecord, DownloadBytes) == 243);
static_assert(offsetof(DoorInfoRecord, BytesAvailUsed) == 251);
static_assert(offsetof(DoorInfoRecord, BytesAvailTop) == 255);
static_assert(offsetof(DoorInfoRecord, MessagesLeft) == 259);
static_assert(offsetof(DoorInfoRecord, MessagesRead) == 263);
static_assert(offsetof(DoorInfoRecord, CpsUp) == 267);
static_assert(offsetof(DoorInfoRecord, CpsDown) == 271);
static_assert(offsetof(DoorInfoRecord, LastDateOn) == 323);
static_assert(offsetof(DoorInfoRecord, TimeLeft) == 368);
static_assert(offsetof(DoorInfoRecord, PassOnLong2) == 384);
static_assert(offsetof(DoorInfoRecord, ChatSeconds) == 392);
static_assert(offsetof(DoorInfoRecord, LongestChat) == 396);
static_assert(offsetof(DoorInfoRecord, Language) == 400);
static_assert(offsetof(DoorInfoRecord, Protocol) == 401);
static_assert(offsetof(DoorInfoRecord, Hidden) == 403);
static_assert(offsetof(DoorInfoRecord, SentBy) == 405);
static_assert(offsetof(DoorInfoRecord, FlagFUser) == 506);
static_assert(offsetof(DoorInfoRecord, Who1) == 525);
static_assert(offsetof(DoorInfoRecord, LogonTime) == 675);
static_assert(offsetof(DoorInfoRecord, OnlineBaud) == 684);
static_assert(offsetof(DoorInfoRecord, BaudText) == 691);
static_assert(offsetof(DoorInfoRecord, HasChatted) == 737);
static_assert(offsetof(DoorInfoRecord, CarrierLost) == 740);
static_assert(offsetof(DoorInfoRecord, FlagS) == 754);
static_assert(offsetof(DoorInfoRecord, FlagC) == 755);
static_assert(offsetof(DoorInfoRecord, StatusLineOn) == 756);
static_assert(offsetof(DoorInfoRecord, CaptureOn) == 757);
static_assert(offsetof(DoorInfoRecord, FlagF) == 758);
static_assert(offsetof(DoorInfoRecord, ChatRequest) == 760);
static_assert(offsetof(DoorInfoRecord, Emulation) == 761);
static_assert(offsetof(DoorInfoRecord, LocalMode) == 765);
static_assert(offsetof(DoorInfoRecord, PassOnLong1) == 1114);
static_assert(offsetof(DoorInfoRecord, Node) == 1118);
static_assert(offsetof(DoorInfoRecord, PassOnByte) == 1119);
static_assert(sizeof(DoorInfoRecord) == 1453);

// NODE.<node>: what the door tells the BBS about the caller when it ends or
// chats.
struct NodeStatusRecord {
    ShortString<30> UserName;      // 0
    ShortString<30> UserLocation;  // 31
    Le32 PassOnLong1;              // 62
    Le32 ComSpeed;                 // 66
    uint8_t Who1;                  // 70
    uint8_t Status;                // 71: 17 in chat, 0 at a forced end
    ShortString<20> Activity;      // 72
    Le32 TimeLeft;                 // 93
    Le32 PassOnLong2;              // 97
    Le32 ConfNumber;               // 101
    uint8_t PassOnByte;            // 105
};

static_assert(offsetof(NodeStatusRecord, UserName) == 0);
static_assert(offsetof(NodeStatusRecord, UserLocation) == 31);
static_assert(offsetof(NodeStatusRecord, PassOnLong1) == 62);
static_assert(offsetof(NodeStatusRecord, ComSpeed) == 66);
static_assert(offsetof(NodeStatusRecord, Who1) == 70);
static_assert(offsetof(NodeStatusRecord, Status) == 71);
static_assert(offsetof(NodeStatusRecord, Activity) == 72);
static_assert(offsetof(NodeStatusRecord, TimeLeft) == 93);
static_assert(offsetof(NodeStatusRecord, PassOnLong2) == 97);
static_assert(offsetof(NodeStatusRecord, ConfNumber) == 101);
static_assert(offsetof(NodeStatusRecord, PassOnByte) == 105);
static_assert(sizeof(NodeStatusRecord) == 106);

// One scheduled event of EVENTS.<node>.
struct EventEntry {
    ShortString<5> Time;  // hh:mm
    uint8_t Kind;         // bit set of what the event does
    ShortString<30> Param;
};

static_assert(offsetof(EventEntry, Time) == 0);
static_assert(offsetof(EventEntry, Kind) == 6);
static_assert(offsetof(EventEntry, Param) == 7);
static_assert(sizeof(EventEntry) == 38);

// The running door's state, on the heap from StartDoor to the end.
struct DoorStateRecord {
    uint8_t PagingOn;
    uint8_t PageLines;
    uint8_t ScreenLines;
    uint8_t TimeWarned;
    Le32 TimeAllowed;  // seconds from DoorInfo.LogonTime
    EventEntry NextEvent;
    EventEntry LastEvent;
    uint8_t StatusPage;  // 16 is the incoming-call page
    uint8_t KeySource;   // 1 local keyboard, 2 caller
    LeS16 LastMinute;
    uint8_t ForcedLogoff;
    uint8_t StopRequest;
    uint8_t CarrierWatch;
    uint8_t TimeWatch;
    ShortString<8> LastKeyTime;  // hh:mm:ss
    uint8_t ScreenBlanked;
    uint8_t FileShowOff;
    uint8_t SysopKeyCycle;
};

static_assert(offsetof(DoorStateRecord, TimeAllowed) == 4);
static_assert(offsetof(DoorStateRecord, NextEvent) == 8);
static_assert(offsetof(DoorStateRecord, LastEvent) == 46);
static_assert(offsetof(DoorStateRecord, StatusPage) == 84);
static_assert(offsetof(DoorStateRecord, LastMinute) == 86);
static_assert(offsetof(DoorStateRecord, LastKeyTime) == 92);
static_assert(offsetof(DoorStateRecord, SysopKeyCycle) == 103);
static_assert(sizeof(DoorStateRecord) == 104);

// The string table's four blocks: texts 1-50, 51-99, 100-150, 151-200.
constexpr int StringBlockCount = 4;
constexpr int StringBlockEntries[StringBlockCount] = {50, 49, 51, 50};
static_assert(sizeof(Str255) == 256);

// Everything the kit allocates at start-up hangs from this root.
struct KitRootRecord {
    DoorStateRecord* State;
    Str255* StringBlocks[StringBlockCount];
};

extern BbsConfigRecord BbsConfig;
extern DoorInfoRecord DoorInfo;
extern KitRootRecord* KitRoot;
DoorStateRecord& DoorState();  // *KitRoot->State

extern uint8_t NodeNumber;  // 1 to 225, from the command line
extern bool QuickStart;     // QUICK given: the string table stays unloaded

// The text-file directory of the caller's language; a language outside 1 to 5
// takes entry 1.
const ShortString<60>& LanguageTextDir();
// The caller's seconds left now: TimeAllowed less the whole minutes since
// DoorInfo.LogonTime. TimeUsedUp: below 1 while the time watch is on, when
// the key wait ends the call.
int32_t TimeLeftNow();
bool TimeUsedUp();
// The name of protocol k (from 1); empty for a number without an entry.
ShortString<30> ProtocolName(int k);

// Moving the records between disk and memory. The file suffix is NodeNumber.
int16_t LoadBbsConfig();  // 0, or the DOS error of the open
void LoadDoorInfo();
void WriteNodeStatus(uint8_t status, const Str255& activity);

// The heap side of the kit's state, in start-up order; each Free is safe to
// call again.
void AllocKitMemory();  // KitRoot, a zeroed DoorState, four empty string blocks
void FreeStringBlocks();
void FreeDoorState();
void FreeKitRoot();

// Zero records and globals and forget the heap state; its blocks go with
// dos::Reset (tests).
void ResetRecords();
