#pragma once

#include "AddressResolution.h"
#include "PeerAddress.h"
#include "SendAddresses.h"
#include "SendResult.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TextEncoding;
class UdpSocket;

// How a typed line goes out, for every sender of the program, in two steps.
//
// The chat line for a text and a host name, both written in the encoding (UTF-8: the bytes as
// they are), every line break of the text made one blank.
std::string writtenChatLine(
    std::string_view hostName, std::string_view text, const TextEncoding &encoding);

// composeChatLine(): an empty text sends nothing (Empty); no socket fails with 10093, as before
// a start. The text, every line break made one blank, is composed with the host name the line
// carries, both written in the chosen encoding (UTF-8: the bytes as they are). A chat line over
// maxChatLineBytes is refused (TooLong). Otherwise the result is ready to go: status Sent with
// nothing sent yet.
SendResult composeChatLine(bool haveSocket, std::string_view text, const std::string &hostName,
    const TextEncoding &encoding);

// One address of the send list, as written (the text outlives the delivery), and where it
// resolved to. A group or a link-local address without its interface is one destination for
// each interface it goes out on, the first of them standing for the address.
struct LineDestination
{
    std::string_view address;
    PeerAddress to;
    // Another interface's copy of the destination before it: the address fails only when every
    // copy does.
    bool anotherInterface = false;
    // Not 0: the address goes nowhere, and fails with this Winsock code.
    int error = 0;
};

// Where one address of the send list goes at port, added to destinations: an IPv4 or IPv6
// address as written; a name where its answer says (lookUp gives it, or no value when it is not
// at hand: then nothing is added and false returned); an IPv6 group or link-local address
// without its interface once for each interface that is up and carries IPv6 multicast (none:
// 10051, "Network is unreachable"); an entry that is no IPv6 address nowhere, with 11001.
bool addDestinations(std::vector<LineDestination> &destinations, std::string_view text,
    const SendEntry &entry, std::uint16_t port,
    const std::function<std::optional<HostAddress>(const std::string &name)> &lookUp);

// Sends one datagram to a destination: 0, or the Winsock code of the failure.
using SendDatagram = std::function<int(const PeerAddress &to, std::string_view datagram)>;

// deliverChatLine(): the composed line leaves as one datagram for each destination, in order,
// by send(). A destination written twice gets the line once. Sent when any address took the
// line, else Failed with the first failure's code; failures names each address that did not
// take it.
void deliverChatLine(
    SendResult &line, const std::vector<LineDestination> &destinations, const SendDatagram &send);

// A datagram sent on a socket connected to its destination. An ICMP error left by an earlier
// line to a port nobody listens on belongs to that line; it fails the next send, which clears
// it, so a failed send is made once more. Asking the socket for the error before every line
// would cost a line a system call of its own. 0 or the Winsock code of the failure.
int sendConnected(UdpSocket &socket, std::string_view datagram);

// A datagram sent by sendTo() on an IPv6 socket, which is never connected: a connect to a scoped
// address would tie the socket to that interface for the lines after it. The socket's open
// error when it has no descriptor (10047 on a host without IPv6).
int sendUnconnected(UdpSocket &socket, const PeerAddress &to, std::string_view datagram);
