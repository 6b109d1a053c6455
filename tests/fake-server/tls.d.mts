// Types of the test certificate maker for the page's TypeScript tests.

export interface TestCertificate {
  key: Buffer;
  cert: Buffer;
  /** The certificate's file: the CA a till trusts through QPOS_TEST_CA_FILE. */
  caFile: string;
  remove(): void;
}

export declare function makeTestCertificate(): TestCertificate;
