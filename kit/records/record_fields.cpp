// The field tables of CONFIG, VELDOOR/SXDOOR and NODE, in offset order.
#include "kit/records/record_fields.h"

namespace {

using R = RecordField;

// Describes three binary records field by field in tables built at compile time. Each entry starts
// from RECORD_FIELD, which reads offset and type from the struct, and the chained calls then
// return altered copies with a kind, a range or a meaning. InOrder checks the finished tables
// during the build, and the layouts at the end hand them out together with the record's size and
// file name. A new field therefore needs an entry at the place its offset gives it.
#define CONFIG_FIELD(Field) RECORD_FIELD(BbsConfigRecord, Field)
// An entry without Range keeps the limits of its type, 0 to 255 for a byte. An array member takes
// a single entry, because Make reads the count and the stride from the array type. AsFlag sets the
// limits itself, so a Range meant to hold would have to follow it in the chain.
constexpr R ConfigFields[] = {
    CONFIG_FIELD(BoardName),
    CONFIG_FIELD(SysopName),
    CONFIG_FIELD(BoardLocation),
    CONFIG_FIELD(SystemDir).Means("folder of STRS<lang>.<node>, CONFCFG.<node>, WORDWRAP.CFG"),
    CONFIG_FIELD(NodeFileDir).Means("folder of VELDOOR, SXDOOR, NODE and EVENTS of the node"),
    CONFIG_FIELD(ConfInfoDir).Means("folder of the conference list files"),
    CONFIG_FIELD(DataDir).Means("folder of UPLOAD.DAT, DOWNLOAD.DAT, VELCAP, LOG<node>.TXT"),
    CONFIG_FIELD(UartIrq).Range(0, 15).Means("0: the standard port table; else the UART's IRQ"),
    CONFIG_FIELD(UartVector).Means("interrupt vector, decimal, when UartIrq is set"),
    CONFIG_FIELD(UartBase).Means("I/O base as $3F8 or 1016, when UartIrq is set"),
    CONFIG_FIELD(ComDriver).Means("1 FOSSIL, 2 UART, other none"),
    CONFIG_FIELD(ComPort).Means("serial port, 1 is COM1"),
    CONFIG_FIELD(ComSpeed).Range(0, INT32_MAX).Means("line rate in bit/s; 0 a local node"),
    CONFIG_FIELD(Parity).AsChar().Means("E even, O odd, other none"),
    CONFIG_FIELD(DataBits).Range(5, 8),
    CONFIG_FIELD(StopBits).Range(1, 2),
    CONFIG_FIELD(HangupText),
    CONFIG_FIELD(OffHookCommand),
    CONFIG_FIELD(RingFlash).AsFlag(),
    CONFIG_FIELD(RingSound).AsFlag(),
    CONFIG_FIELD(UseSxdoor).AsFlag().Means("read SXDOOR.<node> after VELDOOR.<node>"),
    CONFIG_FIELD(BlankerOn).AsFlag(),
    CONFIG_FIELD(BlankerDelay).Range(0, 32767).Means("seconds"),
    CONFIG_FIELD(StatusFore).Range(0, 15).Means("colour 0 to 15"),
    CONFIG_FIELD(StatusBack).Range(0, 15).Means("colour 0 to 15"),
    CONFIG_FIELD(StatusAlert).Range(0, 15).Means("colour 0 to 15"),
    CONFIG_FIELD(MonoScreen).AsFlag(),
    CONFIG_FIELD(ConfNumByList).AsFlag(),
    CONFIG_FIELD(SysopMacros),
    CONFIG_FIELD(ProtocolNames),
    CONFIG_FIELD(LanguageTextDirs).Means("text files of language k"),
    CONFIG_FIELD(Lines25).AsFlag(),
    CONFIG_FIELD(Lines30).AsFlag(),
    CONFIG_FIELD(Lines34).AsFlag(),
    CONFIG_FIELD(Lines43).AsFlag(),
    CONFIG_FIELD(Lines50).AsFlag(),
    CONFIG_FIELD(Lines60).AsFlag(),
    CONFIG_FIELD(RingAlert).AsFlag(),
};
#undef CONFIG_FIELD

// The member's name serves as displayed name, offset and type at once: a misspelt member does not
// compile, and renaming one in the struct renames it for whoever reads the table.
#define DOOR_FIELD(Field) RECORD_FIELD(DoorInfoRecord, Field)
// AsFlag changes the kind, and Size() then answers 1. It suits one-byte members only; on a wider
// one InOrder would count too few bytes and could miss an overlap.
constexpr R DoorFields[] = {
    DOOR_FIELD(UserName),
    DOOR_FIELD(UserLocation),
    DOOR_FIELD(RealName),
    DOOR_FIELD(NetName),
    DOOR_FIELD(UserPassword),
    DOOR_FIELD(Phone),
    DOOR_FIELD(Computer),
    DOOR_FIELD(ConfAccess),
    DOOR_FIELD(ConfNumber),
    DOOR_FIELD(UserLines).Means("rows of the caller's screen"),
    DOOR_FIELD(Ratio),
    DOOR_FIELD(RatioType).Means("0 NONE, 1 FILES&BYTES, 2 FILES, 3 BYTES, 4 DISABLED"),
    DOOR_FIELD(Security),
    DOOR_FIELD(Calls),
    DOOR_FIELD(UploadFiles),
    DOOR_FIELD(DownloadFiles),
    DOOR_FIELD(UploadBytes),
    DOOR_FIELD(DownloadBytes),
    DOOR_FIELD(BytesAvailUsed),
    DOOR_FIELD(BytesAvailTop),
    DOOR_FIELD(MessagesLeft),
    DOOR_FIELD(MessagesRead),
    DOOR_FIELD(CpsUp),
    DOOR_FIELD(CpsDown),
    DOOR_FIELD(LastDateOn),
    DOOR_FIELD(TimeLeft).Means("seconds"),
    DOOR_FIELD(PassOnLong2),
    DOOR_FIELD(ChatSeconds),
    DOOR_FIELD(LongestChat),
    DOOR_FIELD(Language).Means("1 to 5; others take 1"),
    DOOR_FIELD(Protocol).Means("0 none, else entry k of ProtocolNames"),
    DOOR_FIELD(Hidden).AsFlag(),
    DOOR_FIELD(SentBy),
    DOOR_FIELD(FlagFUser).AsFlag(),
    DOOR_FIELD(Who1).AsFlag(),
    DOOR_FIELD(LogonTime).Means("hh:mm:ss"),
    DOOR_FIELD(OnlineBaud),
    DOOR_FIELD(BaudText),
    DOOR_FIELD(HasChatted).AsFlag(),
    DOOR_FIELD(CarrierLost).AsFlag(),
    DOOR_FIELD(FlagS).AsFlag(),
    DOOR_FIELD(FlagC).AsFlag(),
    DOOR_FIELD(StatusLineOn).AsFlag(),
    DOOR_FIELD(CaptureOn).AsFlag(),
    DOOR_FIELD(FlagF).AsFlag(),
    DOOR_FIELD(ChatRequest).AsFlag(),
    DOOR_FIELD(Emulation).Means("ANS or ASC"),
    DOOR_FIELD(LocalMode).AsFlag(),
    DOOR_FIELD(PassOnLong1),
    DOOR_FIELD(Node),
    DOOR_FIELD(PassOnByte),
};
#undef DOOR_FIELD

#define NODE_FIELD(Field) RECORD_FIELD(NodeStatusRecord, Field)
// The two columns are read row by row, left before right, and that is the order InOrder checks.
// Names shared with the door table still take their offsets from NodeStatusRecord.
constexpr R NodeFields[] = {
    NODE_FIELD(UserName),      NODE_FIELD(UserLocation),
    NODE_FIELD(PassOnLong1),   NODE_FIELD(ComSpeed),
    NODE_FIELD(Who1).AsFlag(), NODE_FIELD(Status).Means("17 in chat, 0 at a forced end"),
    NODE_FIELD(Activity),      NODE_FIELD(TimeLeft).Means("seconds"),
    NODE_FIELD(PassOnLong2),   NODE_FIELD(ConfNumber),
    NODE_FIELD(PassOnByte),
};
#undef NODE_FIELD

// Each table in offset order, each field inside its record.
template <size_t N>
constexpr bool InOrder(const R (&fields)[N], size_t size) {
    // First byte after the fields seen so far. A later field may start beyond it, leaving a gap,
    // but not before it.
    size_t end = 0;
    for (const R& f : fields) {
        if (f.offset < end) return false;
        // Start of the last array entry plus that entry's size. A text array at offset 10 with 3
        // entries of 21 bytes ends at 10 + 21 * 2 + 21 = 73, so the next field must start at 73 or
        // later. A single field has count 1 and adds no stride.
        end = f.offset + size_t(f.stride) * (f.count - 1) + f.Size();
    }
    // As end never falls, testing the last one covers the whole table. Bytes after the last field
    // are allowed.
    return end <= size;
}
// A misplaced entry stops the build here, before a tool can read or write the wrong bytes. A
// member left out of the table is not noticed, since it only looks like a gap.
static_assert(InOrder(ConfigFields, sizeof(BbsConfigRecord)));
static_assert(InOrder(DoorFields, sizeof(DoorInfoRecord)));
static_assert(InOrder(NodeFields, sizeof(NodeStatusRecord)));

}  // namespace

// The span refers to the table without copying it, which holds because the table lives as long as
// the program. The <node> in the file name is a pattern for display, not a name that can be opened
// as it stands.
const RecordLayout BbsConfigLayout{"BbsConfig", "CONFIG.<node>", sizeof(BbsConfigRecord),
                                   ConfigFields};
// Both files share this one layout, so a change to DoorInfoRecord moves the fields for both.
const RecordLayout DoorInfoLayout{"DoorInfo", "VELDOOR.<node> or SXDOOR.<node>",
                                  sizeof(DoorInfoRecord), DoorFields};
const RecordLayout NodeStatusLayout{"NodeStatus", "NODE.<node>", sizeof(NodeStatusRecord),
                                    NodeFields};
