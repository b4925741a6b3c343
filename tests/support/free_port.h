#pragma once

namespace tarvo::testing {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int free_port();

// A port that refuses connections: bound, then closed again.
inline int closed_port() { return free_port(); }

}
