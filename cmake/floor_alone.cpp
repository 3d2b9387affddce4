// The whole of one floor's library is linked into this program, which never runs: the link
// is the check that the floor calls nothing above it.
int main()
{
    return 0;
}
