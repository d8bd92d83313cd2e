// The process entry point; everything else lives in the client library.
#include "client/src/main.hpp"

int main() {
    return client::main();
}
