// The stand-in's own reading of the synchronised tables: for each table its
// key, its columns with the kind of value each holds and whether it may be
// null, its scope and whether its rows only grow. It is written out here, not
// taken from the program's table list, so that the service and the program
// check each other. Read-only after the first use; any thread.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tillane::standin {

struct StandinColumn {
  std::string name;
  char kind;      // 'T' text, 'I' whole number, 'R' number
  bool required;  // never null
};

struct StandinTable {
  std::vector<std::string> pk;
  std::vector<StandinColumn> columns;  // in the table's order
  std::string scope;                   // business, branch or device
  bool append = false;
};

const std::map<std::string, StandinTable>& standin_tables();

}  // namespace tillane::standin
