// Prints one JSON line per GLB path given: the Khronos validator's error
// count and the codes of its errors.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const validator = require("gltf-validator");

for (const path of process.argv.slice(2)) {
  const bytes = new Uint8Array(await readFile(path));
  const report = await validator.validateBytes(bytes, { maxIssues: 0 });
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  console.log(JSON.stringify({
    path,
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    codes: [...new Set(errors.map((m) => m.code))],
  }));
}
