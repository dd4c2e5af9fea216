#pragma once

#include <string>
#include <vector>

#include "apps/station/recording/event_search_row.h"

// The texts of one found event in the nine columns of the event list: index, event type, trigger
// source, trigger status, the four pins, the event's local date and time with its weekday, its
// duration as years, months and days, hours, minutes and seconds elapsed ("00-00-01 01:01:01"),
// channel ("CH 03") and event id. Texts of the language resources.
std::vector<std::wstring> eventListTexts(int index, const EventSearchRow& row);
