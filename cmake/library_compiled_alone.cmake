# Library sources compiled each in a unit of its own where the libraries
# are compiled several to a unit: each has a name at file scope (a
# constant, a type, a function) that another source of its library also
# has. Beside each other, two such functions of one name would be one
# overloaded name, and a call could take the other's. So is each source
# with a class whose member's type is of its own unnamed namespace: the
# compiler warns of that in any file but the unit's own.
set(idx_library_sources_compiled_alone
  agents/vsa_find_path_filters.cpp
  browse/idx_lucene_fs_synth_full.cpp
  browse/idx_lucene_fs_view_links.cpp
  browse/send_browse_response.cpp
  exchange/repair/idx_exchange_online_correction.cpp
  exchange/repair/reparation_run.cpp
  exchange/retention/preview_worker.cpp
  exchange/retention/retention_worker.cpp
  fs/fs_aging.cpp
  platform/base/json_tuple_stream.cpp
  platform/message/lx_message_xml.cpp
  platform/net/http/curl_transport.cpp
  platform/services/solr_engine.cpp
  search/fs_find_file_filters.cpp
)
