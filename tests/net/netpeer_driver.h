// The driver's side of a netpeer process: spawned with an argument vector (no shell), commands written to
// its standard input, its answer lines read back up to the closing "ok".
#pragma once

#include <string>
#include <vector>

namespace qv_netpeer_test {

class Peer {
public:
    // The program is the netpeer by default; the race tests spawn the racepeer.
    Peer(const std::string& address, int port, const std::string& broadcast, bool thread,
         const char* program = QV_NETPEER_PATH);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends one command and returns its answer lines (the closing "ok" or "error ..." included last). After
    // "quit" the peer has ended and been collected.
    std::vector<std::string> Run(const std::string& command);
    // The event lines an answer held that start with the prefix.
    static std::vector<std::string> Lines(const std::vector<std::string>& answer, const std::string& prefix);
    // A number from the peer's "stats" line.
    long Stat(const std::string& name);
    // Ends the peer at once (as a crash would).
    void Kill();
    bool Alive() const { return m_pid > 0; }

private:
    // The answer lines up to the closing "ok" or "error ...".
    std::vector<std::string> ReadAnswer();
    // Closes the peer's input and waits for it to end.
    void Reap();

    int m_pid = -1;
    int m_in = -1;   // the peer's standard input
    int m_out = -1;  // its standard output
    std::string m_buffer;
};

}  // namespace qv_netpeer_test
