#include "SendResult.h"

#include "ChatEngine.h"

std::string SendResult::reason() const
{
    switch (status) {
    case Status::Sent:
        return {};
    case Status::Empty:
        return "Nothing sent: the line is empty";
    case Status::TooLong:
        return "Not sent: the line is " + std::to_string(bytes)
            + " bytes long, and no copy shows more than "
            + std::to_string(ChatEngine::maxChatLineBytes);
    case Status::Failed:
        return "Not sent: Send Error #" + std::to_string(code) + " (" + description + ")";
    }
    return {};
}
