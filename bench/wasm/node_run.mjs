// The reference for wasm_compare.sh: one module run once on one request
// with node's own WASI preview 1, the request on standard input.
//   node node_run.mjs MODULE REQUEST
import { readFileSync, openSync } from 'node:fs';
import { WASI } from 'node:wasi';

const [module, request] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: ['module'], env: {}, stdin: openSync(request, 'r') });
const compiled = await WebAssembly.compile(readFileSync(module));
const instance = await WebAssembly.instantiate(compiled, wasi.getImportObject());
wasi.start(instance);
