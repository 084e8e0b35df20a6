// A table of records under text keys, kept in ascending byte order of the keys. A key, once
// present, keeps its first record: later inserts under it change nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "hwid/model_records.h"

namespace zantrix::hwid {

template <typename Record>
class KeyedTable {
 public:
  using Map = std::map<std::string, Record, std::less<>>;  // std::string orders bytes as unsigned
  using const_iterator = typename Map::const_iterator;

  // True when the record went in; false when the key was present already.
  bool Insert(const char* key, const Record& record) { return map_.try_emplace(key, record).second; }
  bool Contains(const char* key) const { return map_.find(key) != map_.end(); }
  // The record under key, or null.
  const Record* Find(const char* key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // Ascending key order.
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }

 private:
  Map map_;
};

// Identified models by Name; one card-manager entry per Category.
using ModelTable = KeyedTable<ModelRecord>;
using CardManagerTable = KeyedTable<CardManagerEntry>;

}  // namespace zantrix::hwid
