/*
 * Builds the SELECT text and the values bound to its placeholders for an event search.
 * CriteriaText decides whether each criterion opens the WHERE clause or is ANDed to earlier ones.
 * A criterion is skipped when its field of from is 0, -1 or empty. When both a status and a pin
 * are given, the status is ORed with the pins ANDed together and the query ends there. Otherwise
 * every criterion is ANDed, and rows are always ordered by Timestamp.
 */
#include "apps/station/recording/event_search_query.h"

#include <array>

namespace {

constexpr char kSelect[] = "SELECT * FROM EventTable WHERE ";
constexpr char kEitherState = '2';

// Appends criteria: the first one opens the statement with its first form, each later one adds
// its second form.
class CriteriaText {
public:
    // The query is held by reference, so text and values are written straight into the caller's
    // result.
    explicit CriteriaText(EventSearchQuery& query) : query_(query) {}

    void add(const std::string& firstForm, const std::string& laterForm)
    {
        if (first_) {
            query_.text = kSelect + firstForm;
            first_ = false;
        } else {
            query_.text += laterForm;
        }
    }
    // The value is appended in the same order as its placeholder in the text.
    void add(const std::string& firstForm, const std::string& laterForm, sql::Value value)
    {
        add(firstForm, laterForm);
        query_.values.push_back(std::move(value));
    }
    // True while no criterion has been added.
    bool empty() const { return first_; }

private:
    EventSearchQuery& query_;
    bool first_ = true;
};

std::string pinColumn(size_t index)
{
    return "HWInputsP" + std::to_string(index + 1);
}

// "(P='0' OR P='1') " for either state.
std::string eitherState(const std::string& column)
{
    return "(" + column + "='0' OR " + column + "='1') ";
}

} // namespace

EventSearchQuery buildEventSearchQuery(const EventSearchRow& from, const EventSearchRow& to)
{
    EventSearchQuery query;
    CriteriaText criteria(query);
    // Both ends must be nonzero; the later form is empty because this criterion is always the
    // first when present.
    if (from.Timestamp != 0 && to.Timestamp != 0) {
        criteria.add("Timestamp BETWEEN ? AND ? ", "");
        // Two values, so they are appended directly rather than through the one-value add.
        query.values.insert(query.values.end(), {int64_t(from.Timestamp), int64_t(to.Timestamp)});
    }
    if (from.Channel != -1)
        criteria.add("Channel=? ", " AND Channel=? ", int64_t(from.Channel));
    if (from.SWInputSource != -1)
        criteria.add("SWInputSource=? ", " AND SWInputSource=? ", int64_t(from.SWInputSource));
    if (!from.Type.empty())
        criteria.add("Type=? ", " AND Type=? ", from.Type);

    const std::array<char, 4> pins = {from.HWInputsP1, from.HWInputsP2, from.HWInputsP3, from.HWInputsP4};
    // A pin of 0 is not set, and kEitherState matches either '0' or '1'.
    const bool anyPin = pins[0] != 0 || pins[1] != 0 || pins[2] != 0 || pins[3] != 0;
    const std::string& status = from.SWInputStatus;
    const bool statusEither = status == std::string(1, kEitherState);

    // Example: status "1", pin 2 '0' and no other criterion give "((SWInputStatus=?) OR
    // (HWInputsP2=? )) ORDER BY Timestamp" with values "1", "0".
    if (!status.empty() && anyPin) {
        // The status or the pins.
        if (statusEither)
            criteria.add("((SWInputStatus='0' OR SWInputStatus='1') OR (",
                         " AND ((SWInputStatus='0' OR SWInputStatus='1') OR (");
        else
            criteria.add("((SWInputStatus=?) OR (", " AND (SWInputStatus=? OR (", status);
        bool firstPin = true;
        for (size_t i = 0; i < pins.size(); ++i) {
            if (pins[i] == 0)
                continue;
            // Pins after the first are joined by AND inside the group that is ORed with the
            // status.
            query.text += firstPin ? "" : "AND ";
            firstPin = false;
            if (pins[i] == kEitherState) {
                query.text += eitherState(pinColumn(i));
            } else {
                query.text += pinColumn(i) + "=? ";
                query.values.emplace_back(std::string(1, pins[i]));
            }
        }
        // Closes the two parentheses the status criterion opened; no later criterion can be added,
        // so the query returns here.
        query.text += ")) ORDER BY Timestamp";
        return query;
    }

    // In this branch no pin is set, so nothing follows the status and its first form needs no
    // parentheses.
    if (!status.empty()) {
        if (statusEither)
            criteria.add("SWInputStatus='0' OR SWInputStatus='1' ",
                         " AND (SWInputStatus='0' OR SWInputStatus='1') ");
        else
            criteria.add("SWInputStatus=? ", " AND SWInputStatus=? ", status);
    }
    for (size_t i = 0; i < pins.size(); ++i) {
        if (pins[i] == 0)
            continue;
        const std::string column = pinColumn(i);
        if (pins[i] == kEitherState) {
            // Alone, the last pin needs no parentheses: nothing can follow it.
            const bool last = i + 1 == pins.size();
            criteria.add(last ? column + "='0' OR " + column + "='1' " : eitherState(column),
                         " AND " + eitherState(column));
        } else {
            criteria.add(column + "=? ", " AND " + column + "=? ", std::string(1, pins[i]));
        }
    }
    // With no criterion every event is returned, still ordered by Timestamp.
    if (criteria.empty())
        query.text = "SELECT * FROM EventTable ORDER BY Timestamp ";
    else
        query.text += " ORDER BY Timestamp ";
    return query;
}
