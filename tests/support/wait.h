// Waiting on a condition in widget and thread tests, while the event loop runs. QtTest's own
// QTRY_ macros return from the function on failure without telling GoogleTest, so a test
// using them passes while failing; these record the failure.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Every wait ends on its condition long before this; the limit only bounds a broken run.
inline constexpr int kTavolnWaitMs = 30000;

// Runs the event loop until `condition` holds, failing (and returning from) the test when it
// never does within `ms`.
#define TAVOLN_WAIT_UNTIL_MS(condition, ms) \
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, ms)) << "never held: " #condition

#define TAVOLN_WAIT_UNTIL(condition) TAVOLN_WAIT_UNTIL_MS(condition, kTavolnWaitMs)
