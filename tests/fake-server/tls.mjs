// Test tooling: a throw-away certificate for the business-server test double
// over HTTPS, made with openssl at test time (no key is kept in the tree).
// The certificate is its own CA: a till started with --automation trusts it
// through QPOS_TEST_CA_FILE.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * A P-256 key and a self-signed certificate for 127.0.0.1 and localhost, valid
 * for two days. `caFile` is the certificate's path; `remove()` deletes both files.
 */
export function makeTestCertificate() {
  const folder = mkdtempSync(join(tmpdir(), "qpos-tls-"));
  const keyFile = join(folder, "key.pem");
  const caFile = join(folder, "cert.pem");
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-keyout",
      keyFile,
      "-out",
      caFile,
      "-days",
      "2",
      "-subj",
      "/CN=Quorvanta test server",
      "-addext",
      "subjectAltName=IP:127.0.0.1,DNS:localhost",
    ],
    { stdio: "ignore" },
  );
  return {
    key: readFileSync(keyFile),
    cert: readFileSync(caFile),
    caFile,
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}
