// Side: one way of doing the benchmark's data operations on a contact
// table: our data layer, or a floor (the fastest direct use of SQLite or
// libpq doing the same work). The operations are measured on two sides at
// once, turn about.
#pragma once

#include "contact.h"

#include <string>

namespace nv::bench {

class Side {
public:
    virtual ~Side() = default;
    // Connects and opens the table: the first contact is current.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // Opens (closes) the table on the open connection.
    virtual void OpenTable() = 0;
    virtual void CloseTable() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next(int steps) = 0;
    virtual void Prior(int steps) = 0;
    // One Next from rows read ahead longer ago than the freshness bound.
    virtual void CheckedNext() { Next(1); }
    virtual void EditPost(const std::string& surname) = 0;
    virtual void InsertPost(const ContactTexts& c) = 0;
    // Deletes the current contact and reads the one that takes its place.
    virtual void Delete() = 0;
    virtual void Refresh() = 0;
    // Makes the next contact after the current one in which a column holds
    // text (case ignored) the current one; throws when there is none.
    virtual void Find(const std::string& text) = 0;
};

// The contacts a find is measured on: the row after the first holds
// kFindNear, the row half the table on kFindFar, in a column no other row
// holds them in (PlantFindMarks); the texts looked for are kFindNearText
// and kFindFarText.
inline constexpr const char* kFindNear = "Zqxj Vicino";
inline constexpr const char* kFindFar = "Zqxj Lontano";
inline constexpr const char* kFindNearText = "zqxj vicino";
inline constexpr const char* kFindFarText = "zqxj lontano";
// The keys of those rows in a table of size rows keyed 1 to size.
inline long FindNearKey() { return 2; }
inline long FindFarKey(long size) { return size / 2 + 1; }

}  // namespace nv::bench
