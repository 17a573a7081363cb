/*
 * Switches the process between the real and the virtual clock. The run loop is emptied before each
 * switch, so work queued under one clock is not left to run under the other.
 */
#include <support/VirtualTime.h>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>

namespace support {

VirtualTime::VirtualTime(ns::Date start)
    : m_start(start)
{
    ns::RunLoop::main().discardPendingWork();
    ns::Clock::useVirtual(start.timeIntervalSinceReferenceDate());
}

VirtualTime::~VirtualTime()
{
    ns::RunLoop::main().discardPendingWork();
    ns::Clock::useReal();
}

void VirtualTime::advance(double seconds) { ns::RunLoop::main().advanceBy(seconds); }

ns::Date VirtualTime::now() const { return ns::Date::now(); }

double VirtualTime::elapsed() const { return ns::Date::now().timeIntervalSinceDate(m_start); }

} // namespace support
