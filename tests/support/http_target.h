// Splits a request target ("/solr/c/update?wt=xml&_route_=a%21b") into its
// path and its decoded query parameters, for tests that check requests.
#pragma once

#include <map>
#include <string>

struct HttpTarget {
  std::string path;
  std::multimap<std::string, std::string> params;

  // The one value of a parameter; empty when absent.
  std::string Param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return params.count(name) != 0; }
};

HttpTarget ParseHttpTarget(const std::string& target);
// Percent-decoding ('+' stays '+').
std::string PercentDecode(const std::string& text);
