/*
 * Declares the namespace's class and struct names without defining them, so a header that uses
 * them just through pointers or references needn't include their full definitions.
 */
#pragma once

namespace ns {

class Value;
class Date;
class Clock;
class Error;
class Exception;
class Calendar;
class DateComponents;
class DateFormatter;
class NumberFormatter;
class Locale;
class TimeZone;
class NotificationCenter;
class RunLoop;
class Timer;
class Thread;
class DispatchQueue;
class OperationQueue;
class FileManager;
class Bundle;
class UserDefaults;
class XMLParser;
class URL;
class URLRequest;
class URLConnection;
struct IndexPath;
class PropertyList;
class XMLParserDelegate;

} // namespace ns
