;; A VRL module stand-in: the same reply, one event kept and one dropped.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 64) "{\"abi\":1,\"vector_version\":\"0.39.0\",\"vrl_version\":\"0.20.0\",\"compiled\":true,\"diagnostics\":[],\"diagnostics_text\":\"\",\"results\":[{\"event\":{\"a\":1},\"output\":{\"b\":2,\"a\":1},\"dropped\":false,\"error\":null},{\"event\":2,\"output\":null,\"dropped\":true}]}\0a")
  (func (export "_start")
    (i32.store (i32.const 0) (i32.const 64))
    (i32.store (i32.const 4) (i32.const 237))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))))
