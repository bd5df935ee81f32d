// JSON output of the protocol inspector (in progress).
