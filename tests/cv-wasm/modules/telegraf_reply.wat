;; A Telegraf parser stand-in: the same reply, two samples, whatever the request.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 64) "{\"abi\":1,\"telegraf_version\":\"1.30.0\",\"parsers\":[\"json_v2\"],\"results\":[{\"sample\":\"a.json\",\"metrics\":[{\"name\":\"cpu\",\"tags\":{\"host\":\"h\"},\"fields\":{\"value\":1},\"time\":\"2024-05-01T10:00:00Z\"}],\"line_protocol\":\"cpu,host=h value=1i 1714557600000000000\\n\",\"warnings\":[\"w\\u0007\"]},{\"sample\":\"b.json\",\"metrics\":[{\"name\":\"cpu\",\"fields\":{\"value\":1.5},\"time\":\"2024-05-01T10:00:00Z\"}],\"line_protocol\":\"cpu value=1.5 1714557600000000000\",\"error\":\"bad \\u001b[31mvalue\"}]}\0a")
  (func (export "_start")
    (i32.store (i32.const 0) (i32.const 64))
    (i32.store (i32.const 4) (i32.const 455))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))))
