// The server function profile-photo: its logic is the database procedure of the same name (public.sefta_function_v1).
import { serveFunction } from "../_shared/sql_function.ts";

serveFunction("profile-photo", 15 * 1024 * 1024);
