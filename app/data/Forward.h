#pragma once

// The data layer's classes, for headers that only pass them around.

class CommonTools;
class CoreDataTools;
class DataAccess;
class Expense;
class ExpenseCategory;
class ExpenseLabel;
class KxAccount;
class NSDateCalculations;
class Period;
class RecurrenceCalc;
class RecurringEvent;
class ZerozaviVarIzizirer;
struct ColorComponents;
