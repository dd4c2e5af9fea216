#pragma once

#include <string>
#include <vector>

#include "apps/station/recording/event_search_row.h"
#include "apps/station/recording/sqlite_connection.h"

// The statement of an event search and its values, in the order of the text's parameters.
struct EventSearchQuery {
    std::string text;
    std::vector<sql::Value> values;
};

// Builds the search over EventTable from the criteria of from (time range start, channel, source,
// type, status, pins) and the end of the time range in to. The range applies only when both times
// are not 0; status and pins are joined by OR when both are given; rows come by Timestamp.
EventSearchQuery buildEventSearchQuery(const EventSearchRow& from, const EventSearchRow& to);
