// Ends itself with the signal whose number is its first argument (SIGKILL without one).
#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    std::raise(argc > 1 ? std::atoi(argv[1]) : SIGKILL);
    return 1; // a signal it survived
}
