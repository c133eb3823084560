// The server function send-notification: its logic is the database procedure of the same name (public.sefta_function_v1).
import { serveFunction } from "../_shared/sql_function.ts";

serveFunction("send-notification", 256 * 1024);
