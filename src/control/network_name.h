// The network name of an endpoint: an IPv4 address and a TCP port, both in
// network byte order, then two zero bytes. A wire format (8 bytes) shared by
// the transport, the cluster messages and the send interface.
#pragma once

#include <netinet/in.h>

#include <cstddef>

#include "base/base_types.h"

typedef struct fipc_qname {
  in_addr_t ipaddr_fipc_qname;  // network byte order
  in_port_t port_fipc_qname;    // network byte order
  ub2 pad_fipc_qname;           // always zero
} fipc_qname_t;
static_assert(sizeof(fipc_qname_t) == 8);
static_assert(offsetof(fipc_qname_t, port_fipc_qname) == 4);
static_assert(offsetof(fipc_qname_t, pad_fipc_qname) == 6);
