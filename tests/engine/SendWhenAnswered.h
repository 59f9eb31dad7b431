#pragma once

#include "BuildSpeed.h"
#include "ChatEngine.h"

#include <QElapsedTimer>
#include <QTest>

#include <string_view>
#include <vector>

// A line sent, and when it waits for the address of a name, its result once the answer came
// (or the line's waiting result when no answer came within the wait).
inline SendResult sendWhenAnswered(ChatEngine &engine, std::string_view text)
{
    SendResult result = engine.send(text);
    QElapsedTimer waited;
    waited.start();
    while (result.status == SendResult::Status::Waiting
        && waited.elapsed() < zindrel::test::defaultWaitMs) {
        if (std::vector<SendResult> done = engine.sendWaiting(); !done.empty())
            return done.back();
        QTest::qWait(5);
    }
    return result;
}
