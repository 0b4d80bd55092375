// A program that does nothing and ends with 0: what the self-upgrade's tests
// drop into UPGRADE as a copy that passes a start-up check by exit code alone.
int main() { return 0; }
