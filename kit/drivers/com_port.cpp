// CommPort: dispatch on BbsConfig's line rate and driver kind, read afresh on
// every call. The layer keeps no state of its own.
#include "kit/drivers/com_port.h"

#include "kit/drivers/fossil_driver.h"
#include "kit/drivers/uart_driver.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"

namespace {

// None covers both a zero line rate and an unknown driver kind. In that case the functions below
// call no driver: they do nothing, or return false or 0.
enum class Driver { None, Fossil, Uart };

constexpr uint8_t DriverFossil = 1;
constexpr uint8_t DriverUart = 2;

// The rate is tested first, so a ComSpeed of 0 gives None even when ComDriver is 2. With a rate
// set, a ComDriver of 3 falls through both tests and gives None as well.
Driver ActiveDriver() {
    if (BbsConfig.ComSpeed == 0) return Driver::None;
    if (BbsConfig.ComDriver == DriverFossil) return Driver::Fossil;
    if (BbsConfig.ComDriver == DriverUart) return Driver::Uart;
    return Driver::None;
}

// FOSSIL calls pass this number each time, so a change of ComPort reaches them at once. Of the
// UART calls only UartOpen takes it.
uint8_t Port() {
    return BbsConfig.ComPort;
}

// Nothing is copied: the pointer goes into text and holds only while text lives unchanged. The
// length has to be passed beside it.
const uint8_t* Bytes(const Str255& text) {
    return reinterpret_cast<const uint8_t*>(text.view().data());
}

}  // namespace

// BbsConfig must be filled in before this call, since the port, rate and framing all come from it.
void ComOpen() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            FossilActivate(Port());
            FossilSetLine(Port(), BbsConfig.ComSpeed, BbsConfig.DataBits,
                          static_cast<char>(BbsConfig.Parity), BbsConfig.StopBits);
            break;
        case Driver::Uart:
            // Base and vector are kept as texts, so they are turned into numbers here and narrowed
            // to 16 bits.
            UartOpen(Port(), BbsConfig.ComSpeed,
                     static_cast<uint16_t>(TextToNum(BbsConfig.UartBase)), BbsConfig.UartIrq,
                     static_cast<uint16_t>(TextToNum(BbsConfig.UartVector)), BbsConfig.DataBits,
                     static_cast<char>(BbsConfig.Parity), BbsConfig.StopBits);
            break;
        case Driver::None:
            break;
    }
}

// The driver is looked up again here, so ComSpeed and ComDriver must still hold what ComOpen saw,
// or UartClose is not reached.
void ComClose() {
    // A FOSSIL port is the BBS's and stays as it set it.
    if (ActiveDriver() == Driver::Uart) UartClose();
}

bool ComCharReady() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            return FossilCharReady(Port());
        case Driver::Uart:
            return UartCharReady();
        case Driver::None:
            break;
    }
    return false;
}

// The 0 given without a driver has the same value as a received zero byte; ComCharReady returns
// false in that case.
uint8_t ComGetChar() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            return FossilGetChar(Port());
        case Driver::Uart:
            return UartGetChar();
        case Driver::None:
            break;
    }
    return 0;
}

void ComSendText(const Str255& text) {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            FossilSendText(Port(), text);
            break;
        case Driver::Uart:
            UartSendText(Bytes(text), text.size());
            break;
        case Driver::None:
            break;
    }
}

// No line end is added here; that is left to the driver's own SendLine call.
void ComSendLine(const Str255& text) {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            FossilSendLine(Port(), text);
            break;
        case Driver::Uart:
            UartSendLine(Bytes(text), text.size());
            break;
        case Driver::None:
            break;
    }
}

// False also means that no driver is active, so it does not by itself show a lost connection.
bool ComCarrier() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            return FossilCarrier(Port());
        case Driver::Uart:
            return UartCarrier();
        case Driver::None:
            break;
    }
    return false;
}

bool ComRing() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            return FossilRing(Port());
        case Driver::Uart:
            return UartRing();
        case Driver::None:
            break;
    }
    return false;
}

void ComFlush() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            FossilFlushOutput(Port());
            break;
        case Driver::Uart:
            UartPurge();
            break;
        case Driver::None:
            break;
    }
}

void ComHangUp() {
    switch (ActiveDriver()) {
        case Driver::Fossil:
            FossilHangUp(Port());
            break;
        case Driver::Uart:
            UartHangUp();
            break;
        case Driver::None:
            break;
    }
}
