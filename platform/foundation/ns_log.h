// NSLog: one line on standard error in the platform's form,
//   2026-12-18 11:23:51.123 Name[pid:tid] message
// (local date and time with milliseconds, the process name, the process and
// thread ids), and the message to the system log (syslog, LOG_USER |
// LOG_NOTICE). The format takes printf's conversions plus "%@" for an
// object (see format_string.h). Safe from any thread: each line is one write.
#pragma once

#include <cstdarg>

class NSString;

void NSLog(const char* format, ...);
// The platform passes a string object as the format, as when a localised
// message is logged: its text is the format.
void NSLog(const NSString* format, ...);
void NSLogv(const char* format, va_list args);
