// A linked form of customers and an order form that looks them up, shared by
// the lookup sessions.
#pragma once

#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace vwk::test {

inline const std::vector<Field> kCustomers = {
    {.type = ftcode::kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = ftcode::kText, .row = 4, .first = 10, .last = 19, .width = 10},
};

// A customer record: status, name and city padded to ten.
inline std::string Customer(const std::string& name, const std::string& city, char status = ' ') {
  std::string a = name, b = city;
  a.resize(10, ' ');
  b.resize(10, ' ');
  return std::string(1, status) + a + b;
}

// Adams, Baker, a deleted Bakely and Bakerly.
inline std::vector<std::string> CustomerRecords() {
  return {Customer("Adams", "Boston"), Customer("Baker", "Chicago"),
          Customer("Bakely", "Austin", '!'), Customer("Bakerly", "Denver")};
}

// An order: the customer's name through `linkType`, the city copied, a text.
inline std::vector<Field> OrderForm(int linkType) {
  return {
      {.type = linkType,
       .row = 3,
       .first = 10,
       .last = 19,
       .width = 10,
       .link = "CUST",
       .linkField = 1},
      {.type = ftcode::kLinkCopy,
       .row = 4,
       .first = 10,
       .last = 19,
       .width = 10,
       .link = "CUST",
       .linkField = 2},
      {.type = ftcode::kText, .row = 5, .first = 10, .last = 14, .width = 5},
  };
}

}  // namespace vwk::test
