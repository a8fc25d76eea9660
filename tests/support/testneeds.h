#pragma once

#include <QString>
#include <QTest>

/*!
    What a test needs from the machine and may not have: a real IRC server, root, port 113.

    REQUIRE_OR_SKIP(reason) does nothing when \a reason is empty. Otherwise, when the test command runs in CI
    (CI=true) or with BREVLO_REQUIRE_SERVERS=1, the test function fails with the reason; elsewhere it skips with
    it, and the executable then ends with kSkipExitCode, which CTest (SKIP_RETURN_CODE, set for every test by
    brevlo_add_test) reports as skipped rather than passed. A failure anywhere wins over a skip.

    A test that uses it ends with BREVLO_TEST_MAIN(TestClass) (BREVLO_TEST_GUILESS_MAIN without a GUI) instead
    of QTEST_MAIN, so that the exit code can say so:

        REQUIRE_OR_SKIP(IrcdServer::unavailableReason(kind));
        ...
        BREVLO_TEST_MAIN(TestRealServers)
*/
namespace testneeds {

inline constexpr int kSkipExitCode = 77;

/*! True when a missing server or port must fail the test (CI=true, BREVLO_REQUIRE_SERVERS=1). */
inline bool required()
{
    return qEnvironmentVariable("CI") == QLatin1String("true") ||
           qEnvironmentVariableIntValue("BREVLO_REQUIRE_SERVERS") == 1;
}

/*! How many test functions (or rows) skipped for want of what they need. */
inline int& skipCount()
{
    static int count = 0;
    return count;
}

/*! The executable's exit code: QTest::qExec's \a result, or kSkipExitCode when it passed with skips. */
inline int exitCode(int result)
{
    return result == 0 && skipCount() > 0 ? kSkipExitCode : result;
}

inline QByteArray failureText(const QString& reason)
{
    return QStringLiteral("cannot run here: %1 (a failure, not a skip, with CI=true or BREVLO_REQUIRE_SERVERS=1)")
        .arg(reason)
        .toLocal8Bit();
}

} // namespace testneeds

#define REQUIRE_OR_SKIP(reasonExpression)                                                                              \
    do {                                                                                                               \
        const QString testNeedsReason = (reasonExpression);                                                            \
        if (!testNeedsReason.isEmpty()) {                                                                              \
            if (testneeds::required())                                                                                 \
                QFAIL(testneeds::failureText(testNeedsReason).constData());                                            \
            ++testneeds::skipCount();                                                                                  \
            QSKIP(testNeedsReason.toLocal8Bit().constData());                                                          \
        }                                                                                                              \
    } while (false)

#define BREVLO_TEST_MAIN_WRAPPER(TestObject, ...)                                                                      \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return testneeds::exitCode(QTest::qExec(&tc, argc, argv));                                                     \
    }

#define BREVLO_TEST_MAIN(TestObject) BREVLO_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define BREVLO_TEST_GUILESS_MAIN(TestObject) BREVLO_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
