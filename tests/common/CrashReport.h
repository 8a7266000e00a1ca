#pragma once

/** What a test process says when it crashes.

    A crash (a segmentation fault, a bus error, an illegal instruction, an abort) otherwise ends a
    test run with the shell's one line, which names neither the test nor where it happened: a
    crash that comes once in a hundred runs leaves nothing to chase. With the report installed,
    such a signal first writes to stderr the test that was running and the stack (each frame
    as its library and offset, which addr2line turns into a source line), then ends the process
    by the same signal, so that its exit status is the crash's, as before.

    On Windows, and in builds with a sanitizer, it does nothing (see isAvailable()).
*/
namespace CrashReport
{
    /** Call once in main, after GoogleTest is initialised and before the tests run. */
    void install();

    /** Whether install() puts the report in place here: not on Windows, nor in a build with a
        sanitizer, which reports a crash itself, and better.
    */
    bool isAvailable() noexcept;
}
