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
};

}  // namespace nv::bench
