// Set-up for every page test: testing-library's findBy and waitFor wait as
// long as a busy machine needs, the one limit every wait shares.
import { configure } from "@testing-library/react";
import { TEST_WAIT_MS } from "@/shell/testing/wait-limit";

configure({ asyncUtilTimeout: TEST_WAIT_MS });
