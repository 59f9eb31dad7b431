#pragma once

#include "SendResult.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// What the status bar says of a line sent, refused or waiting, worded from the send's result
// alone, so that any window or test can word it the same.
namespace SendFeedback {

// "a, b": the names, as they show.
QString namesText(const std::vector<std::string> &names);

// "Not sent to a: Send Error #n (text); not sent to b: ..." with its first letter in upper case;
// empty when every address took the line.
QString addressFailuresText(const SendResult &result);

// Why a line was not sent.
QString refusalText(const SendResult &result);

// "Waiting for the address of a, b": while a line waits for the names' addresses.
QString waitingText(const std::vector<std::string> &names);

// The question before the program ends while lines still wait for the names' addresses.
QString unsentLinesQuestion(std::size_t waiting, const std::vector<std::string> &names);

} // namespace SendFeedback
