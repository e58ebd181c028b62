#pragma once

#include "answerWait.h"
#include "singleInstance.h"

#include <QTest>

#include <future>

// What a second start of the program does towards a program listening at name in this process:
// asks it to show from another thread, as the start does from its own process, while this
// thread's event loop lets the listener answer.
inline SingleInstance::HandOver secondStartAsksToShow(const QString &name)
{
    auto asked = std::async(std::launch::async,
                            [name] { return SingleInstance::notifyRunningInstance(name); });
    (void)QTest::qWaitFor(
        [&asked] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        AnswerWaitMs);
    return asked.get();
}
